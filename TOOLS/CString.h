// Support library: the engine's byte text, with editing, conversion, file and XML operations.
#pragma once

#include "TOOLS/CData.h"
#include "TOOLS/CStringList.h"

namespace SDO {

// Results of the binary operators live in the shared `tempstr`, results of SubStr, XML and the
// encoders in CData::temp: each is valid until the next call that writes the same buffer.
class CString : public CData {
public:
    CString();
    CString(const char* text);

    const char* Data();
    void reassign(int n);

    ~CString() override;
    int ClassCount() override;
    const char* String() override;
    const char* XML(int indent) override;

    virtual int operator=(CString& other);
    virtual int operator=(char* text);
    virtual int operator=(const char* text);  // returns the new length
    virtual int operator=(int value);
    virtual int operator=(double value);
    virtual char& operator[](int i);
    virtual bool operator==(const char* text);
    virtual bool operator==(CString& other);
    virtual bool operator!=(CString& other);
    virtual bool operator!=(const char* text);
    virtual bool operator<(CString& other);
    virtual bool operator>(CString& other);
    virtual bool operator<=(CString& other);
    virtual bool operator>=(CString& other);
    virtual int operator+=(CString& other);
    virtual int operator+=(const char* text);
    virtual int operator+=(char c);
    virtual int operator+=(int value);
    virtual int operator+=(double value);
    virtual int operator-=(const char* text);
    virtual int operator-=(int n);
    virtual CString& operator+(CString& other);
    virtual CString& operator+(const char* text);
    virtual CString& operator+(int value);
    virtual CString& operator+(double value);
    virtual CString& operator*(int n);
    virtual CString& operator-(int n);
    virtual CString& operator-(const char* text);
    virtual int operator>>(int n);
    virtual int operator<<(const char* path);
    virtual int operator>>(const char* path);
    virtual signed char At(int i);
    virtual signed char First();
    virtual signed char Last();
    virtual int Find(const char* text, int start);
    virtual bool Replace(const char* text, const char* with, int start, bool all);
    virtual void Insert(int pos, const char* text);
    virtual char* SubStr(int start, int count);
    virtual void Trim();
    virtual void TrimLeft();
    virtual void TrimRight();
    virtual int Split(const char* separator, CStringList* list, int maxCount, int start);
    virtual void Uppercase();
    virtual void Lowercase();
    virtual void Revertcase();
    virtual int Integer();
    virtual int HexToInt();
    virtual float Float();
    virtual double Double();
    virtual bool ToBool();
    virtual wchar_t* Unicode();
    virtual void Decode();
    virtual void Encode();
    virtual bool IsASCII();
    virtual bool IsKeyword();
    virtual const char* c_str();

    // Live CString objects.
    static int count;
    // Shared result of the binary operators.
    static CString tempstr;
    // Target of out-of-range indexing.
    static char nirvana;

private:
    void init();
    // Holds a copy of n bytes (empty for none); the source may lie inside this string.
    void assignBytes(const char* src, int n);
    // Appends n bytes; unchanged when the allocation fails.
    void appendBytes(const char* src, int n);
    // Puts a + b into tempstr and returns it.
    static CString& concatenate(const char* a, int na, const char* b, int nb);
};

// One pair per source file that includes the library; nothing reads them.
static CString invalid("null");
static CString empty(" ");

}  // namespace SDO
