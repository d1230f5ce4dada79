// Support library: a counted, zero-terminated block of bytes with text encoders.
#pragma once

namespace SDO {

// Two upper-case hexadecimal digits for every byte value, "00" to "FF" in order.
extern const char hextable[512];

// Base of the library's value classes: an owned byte block of Padding(length) bytes.
class CData {
public:
    CData();
    CData(const CData&) = delete;
    CData& operator=(const CData&) = delete;

    virtual ~CData();
    virtual const char* ClassName();
    virtual int ClassCount();
    virtual int Length();
    virtual bool Empty();
    virtual int DataSize();
    virtual int ObjectSize();
    virtual const char* String();
    virtual const char* Hex2();
    virtual const char* ColorRGB();
    virtual const char* Hex3();
    virtual const char* Hex4();
    virtual const char* Hex5();
    virtual const char* XML(int indent);

    static unsigned int StrLen(const char* text);
    static void* CAlloc(unsigned long count, unsigned long size);
    static int Padding(int n);
    void Clear();

    // Live objects of this class and every derived class.
    static int count;
    // Result buffer of the encoders, XML forms and substrings; the next such call replaces it.
    static char* temp;
    // Result buffer of CString::Unicode.
    static wchar_t* wtemp;
    static char* err;

protected:
    // Replaces temp by a fresh zero-filled buffer of `size` bytes; null when that fails.
    static char* renewTemp(int size);
    // Installs an owned buffer (already holding n bytes), releasing the previous one.
    void adopt(char* buffer, int n);

    const char* className;
    char* data;  // owned buffer, null while the object holds nothing
    int length;

private:
    const char* encode(const char* emptyText, const char* lead, int width, bool separated);
};

// Printable names of the 7-bit character codes.
class CPrinTable {
public:
    CPrinTable();
    const char* names[128];
    const char** refs[128];
};

// One per source file that includes the library; nothing reads it.
static CPrinTable PrinTable;

}  // namespace SDO
