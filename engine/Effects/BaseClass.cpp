/*
 * Gives every engine object default parameter ranges of 0 to 1 with 0.5 as the default, name and
 * path texts, and an id taken from a shared atomic counter. Objects can be entered in a
 * process-wide list of raw pointers, and one mutex guards every pass over that list. The XML
 * methods only find or write the object's own element.
 */
#include "engine/Effects/BaseClass.h"

#include <mutex>

#include "engine/Misc/XMLwrapper.h"

std::atomic<int32_t> BaseClass::instanceCount{0};
SDO::CPointerList& BaseClass::objectList = *new SDO::CPointerList;

namespace {
// Instances of the unit may be built on different threads; the list is not thread-safe.
std::mutex& objectListMutex() {
    static std::mutex& m = *new std::mutex;  // outlives every static object, like the list
    return m;
}
}  // namespace

// fetch_add returns the count before the increment, so the first object built gets id 0.
BaseClass::BaseClass() : name("*"), path("*"), instanceId(instanceCount.fetch_add(1)) {}

BaseClass::~BaseClass() { instanceCount.fetch_sub(1); }

float BaseClass::getMinValue(int) { return 0.0f; }
float BaseClass::getMaxValue(int) { return 1.0f; }
float BaseClass::getDefaultValue(int) { return 0.5f; }
int BaseClass::getUniqueAddress() { return instanceId; }

// A null text becomes "", which registerObject then refuses.
void BaseClass::setName(const char* text) { name = text ? text : ""; }
void BaseClass::setPath(const char* text) { path = text ? text : ""; }

void BaseClass::setValuesFromString(const char* text) {
    XMLwrapper xml;
    xml.putXMLdata(text);
    mxml_node_t* top = xml.getTree();
    if (top == nullptr) return;
    // MXML_DESCEND searches the whole tree below the root, not only its direct children.
    if (mxmlFindElement(top, top, name.Data(), nullptr, nullptr, MXML_DESCEND) != nullptr) xml.enterBranch(name.Data());
}

char* BaseClass::getValuesAsString() {
    XMLwrapper xml;
    xml.beginBranch(name.Data());
    xml.endBranch();
    return xml.getXMLdata();
}

void BaseClass::registerObject(BaseClass* object) {
    // The name is checked before the lock is taken.
    if (object == nullptr || object->name.Length() == 0 || object->name == "*") return;
    std::lock_guard<std::mutex> lock(objectListMutex());
    // There is no duplicate check, so registering twice adds two entries; unregisterObject removes
    // all of them.
    objectList.Push(object);
}

void BaseClass::unregisterObject(BaseClass* object) {
    std::lock_guard<std::mutex> lock(objectListMutex());
    // The cursor is part of the list itself, so the rewind and the walk must both happen under the
    // lock.
    objectList.Rewind();
    while (void* entry = objectList.Next()) {
        // Deleting the entry just returned leaves the cursor on the one after it.
        if (entry == object) objectList.Delete(entry);
    }
}

bool BaseClass::isRegistered(BaseClass* object) {
    std::lock_guard<std::mutex> lock(objectListMutex());
    objectList.Rewind();
    while (void* entry = objectList.Next()) {
        if (entry == object) return true;
    }
    return false;
}
