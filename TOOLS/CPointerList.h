// Support library: a doubly linked list of untyped pointers with a cursor and an array snapshot.
// The list owns its items, never the objects they point to.
#pragma once

namespace SDO {

class CPointerList {
public:
    struct Item {
        void* pointer = nullptr;
        Item* prev = nullptr;
        Item* next = nullptr;
    };

    // Entries taken out of the list by BeginArrayOperation.
    class CArray {
    public:
        CArray() = default;
        CArray(const CArray&) = delete;
        CArray& operator=(const CArray&) = delete;
        virtual void Clear();
        virtual void** Alloc(int n);
        virtual ~CArray();

        int count = 0;
        void** pointers = nullptr;
    };

    CPointerList() = default;
    CPointerList(const CPointerList&) = delete;

    virtual Item* _Next();
    virtual ~CPointerList();
    virtual int operator=(CPointerList& other);
    virtual int Assign(CPointerList& other);
    virtual int Count();
    virtual void Clear();
    virtual void Add(void* p);
    virtual void Push(void* p);
    virtual void* Pop();
    virtual void Delete(void* p);
    virtual void Delete(int index);
    virtual void* At(int index);
    virtual void* operator[](int index);
    virtual void* First();
    virtual void* Last();
    virtual void* Next();
    virtual void* Current();
    virtual void Rewind();
    virtual void** BeginArrayOperation();
    virtual void EndArrayOperation();

private:
    void unlink(Item* item);

    CArray array;
    Item* first = nullptr;
    Item* last = nullptr;
    Item* current = nullptr;  // the item the next Next() returns
    int count = 0;
};

}  // namespace SDO
