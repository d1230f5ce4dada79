// Copy and paste of an engine object's settings, through the clipboard or preset files.
#pragma once

#include "engine/Misc/PresetsStore.h"

class XMLwrapper;

class Presets {
public:
    Presets();
    virtual ~Presets();

    virtual void add2XML(XMLwrapper* xml) = 0;
    virtual void getFromXML(XMLwrapper* xml) = 0;
    virtual void defaults() = 0;
    virtual void add2XMLsection(XMLwrapper* xml, int n);
    virtual void getFromXMLsection(XMLwrapper* xml, int n);
    virtual void defaults(int n);

    void setpresettype(const char* type);
    // Chooses the one section the next copy or paste works on.
    void setElement(int n);
    // Null name: to the clipboard; otherwise to a preset file of that name.
    void copy(const char* name);
    // 0: from the clipboard; 1 to 1000: the preset of that number in the store's list.
    void paste(int npreset);
    bool checkClipboardType();
    void rescanPresets();
    void deletePreset(int npreset);

protected:
    char presetType[MAX_PRESETTYPE_SIZE];
    int nelement;  // -1: the whole object

private:
    // The preset type, with "n" for a section; on the clipboard every "Plfo" kind is "Plfo".
    void effectiveType(char* out, bool clipboard) const;
};
