/*
 * Drives copying and pasting of a derived object's settings. The derived class writes and reads
 * its XML through add2XML and getFromXML, or through the section variants when setElement has
 * chosen a section. copy and paste wrap that in a branch named by the effective type and hand the
 * document to the global presetsstore. Both reset the section choice afterwards, so setElement
 * holds for one call only.
 */
#include "engine/Misc/Presets.h"

#include "engine/Misc/XMLwrapper.h"

#include <cstdio>
#include <cstring>

Presets::Presets() : presetType{}, nelement(-1) {}

Presets::~Presets() = default;

void Presets::add2XMLsection(XMLwrapper*, int) {}
void Presets::getFromXMLsection(XMLwrapper*, int) {}
void Presets::defaults(int) {}

void Presets::setpresettype(const char* newType) {
    // At most 28 characters, so that the section suffix still fits.
    std::snprintf(presetType, sizeof presetType, "%.28s", newType ? newType : "");
}

void Presets::setElement(int n) { nelement = n; }

void Presets::effectiveType(char* out, bool clipboard) const {
    // Stops two short of the buffer so the optional 'n' and the terminator always fit. For
    // example, type "X" with any section chosen gives "Xn".
    size_t n = strnlen(presetType, MAX_PRESETTYPE_SIZE - 2);
    std::memcpy(out, presetType, n);
    if (nelement != -1) out[n++] = 'n';
    out[n] = '\0';
    if (clipboard && std::strstr(out, "Plfo") != nullptr) std::snprintf(out, MAX_PRESETTYPE_SIZE, "Plfo");
}

void Presets::copy(const char* name) {
    const bool toClipboard = name == nullptr;
    char effective[MAX_PRESETTYPE_SIZE];
    effectiveType(effective, toClipboard);

    XMLwrapper xml;
    if (toClipboard) xml.minimal = false;
    xml.beginBranch(effective);
    if (nelement == -1) {
        add2XML(&xml);
    } else {
        add2XMLsection(&xml, nelement);
    }
    xml.endBranch();

    if (toClipboard) {
        presetsstore.copyClipboard(&xml, effective);
    } else {
        presetsstore.copyPreset(&xml, effective, name);
    }
    nelement = -1;
}

void Presets::paste(int npreset) {
    char effective[MAX_PRESETTYPE_SIZE];
    effectiveType(effective, npreset == 0);

    XMLwrapper xml;
    bool loaded = false;
    if (npreset == 0) {
        // The clipboard is read only when its stored type matches. An empty clipboard or a
        // mismatched type leaves the object untouched.
        loaded = checkClipboardType() && presetsstore.pasteClipboard(&xml);
    } else {
        loaded = presetsstore.pastePreset(&xml, npreset);
    }
    if (loaded && xml.enterBranch(effective)) {
        if (nelement == -1) {
            // Defaults are set before reading, so the object starts from defaults before the
            // document's settings are applied.
            defaults();
            getFromXML(&xml);
        } else {
            defaults(nelement);
            getFromXMLsection(&xml, nelement);
        }
        xml.exitBranch();
    }
    nelement = -1;
}

bool Presets::checkClipboardType() {
    char effective[MAX_PRESETTYPE_SIZE];
    effectiveType(effective, true);
    return presetsstore.checkClipboardType(effective);
}

// Scans with the bare preset type, without the section 'n'.
void Presets::rescanPresets() { presetsstore.rescanPresets(presetType); }

void Presets::deletePreset(int npreset) { presetsstore.deletePreset(npreset); }
