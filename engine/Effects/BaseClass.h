// Base of every engine object: name and path texts ("*" until set), an instance id, a uniform
// set of parameter and text operations, and registration in one process-wide object list.
#pragma once

#include <atomic>
#include <cstdint>

#include "TOOLS/CPointerList.h"
#include "TOOLS/CString.h"

class BaseClass {
public:
    BaseClass();
    BaseClass(const BaseClass&) = delete;
    BaseClass& operator=(const BaseClass&) = delete;

    virtual void setParameter(int index, float value) = 0;
    virtual float getParameter(int index) = 0;
    virtual float getMinValue(int index);
    virtual float getMaxValue(int index);
    virtual float getDefaultValue(int index);
    virtual int getUniqueAddress();
    // Looks for the object's element in an XML document; the base version reads no value.
    virtual void setValuesFromString(const char* text);
    // An XML document with the object's (empty) element, in a malloc'd text the caller frees.
    virtual char* getValuesAsString();
    virtual void setName(const char* text);
    virtual void setPath(const char* text);

    const char* getName() { return name.Data(); }
    const char* getPath() { return path.Data(); }
    int32_t getInstanceId() const { return instanceId; }

    // Appends an object that has a name other than "" and "*"; never owns it.
    static void registerObject(BaseClass* object);
    // Removes every entry of the object.
    static void unregisterObject(BaseClass* object);
    // Whether the object is in the list (for tests and diagnostics).
    static bool isRegistered(BaseClass* object);

    // Living objects; a new object's id is the count before it was built.
    static std::atomic<int32_t> instanceCount;
    // Registered objects; the engine only ever adds and removes the effect manager.
    // Never destroyed: objects held by other static objects unregister during exit.
    static SDO::CPointerList& objectList;

protected:
    // Not virtual: engine objects are deleted through their own type or through Effect.
    ~BaseClass();

    SDO::CString name;
    SDO::CString path;
    int32_t instanceId;
};
