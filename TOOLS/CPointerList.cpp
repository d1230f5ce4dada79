/*
 * Implements a doubly linked list of non-null pointers with one cursor that iteration and lookup
 * share. Rewind, Next and the indexed calls all move it, so an indexed lookup or Delete inside a
 * Next loop changes where the loop continues. Push creates the items; Clear, Pop and unlink delete
 * them. BeginArrayOperation moves the entries into an array for direct editing, and
 * EndArrayOperation puts the non-null ones back in order.
 */
#include "TOOLS/CPointerList.h"

namespace SDO {

void CPointerList::CArray::Clear() {
    if (pointers == nullptr) return;
    delete[] pointers;
    pointers = nullptr;
    count = 0;
}

void** CPointerList::CArray::Alloc(int n) {
    Clear();
    if (n > 0) {
        pointers = new void*[static_cast<unsigned>(n)];
        count = n;
    }
    return pointers;
}

CPointerList::CArray::~CArray() { Clear(); }

CPointerList::Item* CPointerList::_Next() {
    Item* item = current;
    if (item) current = item->next;
    return item;
}

CPointerList::~CPointerList() { CPointerList::Clear(); }

// Copies the other list's pointers by walking it with its own cursor; the loop can stop at the
// first null because Push never stores one. Always returns 0.
int CPointerList::operator=(CPointerList& other) {
    if (&other == this) return 0;
    Clear();
    other.Rewind();
    while (void* p = other.Next()) Push(p);
    return 0;
}

// Moves the entries: after the copy the other list is emptied, while the objects themselves are
// neither copied nor freed.
int CPointerList::Assign(CPointerList& other) {
    if (&other == this) return 0;
    operator=(other);
    other.Clear();
    return 0;
}

int CPointerList::Count() { return count; }

void CPointerList::Clear() {
    Item* item = first;
    while (item) {
        Item* next = item->next;
        delete item;
        item = next;
    }
    first = last = current = nullptr;
    count = 0;
}

void CPointerList::Add(void* p) { Push(p); }

// Leaves the cursor on the new item, so a Next right after Push returns it.
void CPointerList::Push(void* p) {
    if (p == nullptr) return;
    Item* item = new Item{};
    item->pointer = p;
    if (last) {
        item->prev = last;
        last->next = item;
        last = item;
    } else {
        first = last = item;
    }
    current = item;
    ++count;
}

void* CPointerList::Pop() {
    if (count == 0 || last == nullptr) return nullptr;
    Item* item = last;
    void* p = item->pointer;
    last = item->prev;
    if (last) {
        last->next = nullptr;
    } else {
        first = nullptr;
    }
    delete item;
    --count;
    current = last;
    return p;
}

// Keeps first, last and the cursor valid; a cursor on the removed item falls back to its
// predecessor.
void CPointerList::unlink(Item* item) {
    if (item->prev) item->prev->next = item->next;
    if (item->next) item->next->prev = item->prev;
    if (item == first) first = item->next;
    if (item == last) last = item->prev;
    if (item == current) current = item->prev;
    delete item;
    --count;
}

// Removes only the first match, found by walking from the front; the walk leaves the cursor on the
// item after the removed one.
void CPointerList::Delete(void* p) {
    if (p == nullptr) return;
    Rewind();
    while (Item* item = _Next()) {
        if (item->pointer == p) {
            unlink(item);
            return;
        }
    }
}

void CPointerList::Delete(int index) {
    if (count == 0 || index < 0 || index >= count) return;
    Rewind();
    Item* item = nullptr;
    for (int i = 0; i <= index; ++i) item = _Next();
    if (item) unlink(item);
}

// Walks index+1 steps from the front, so the cost grows with the index, and the cursor ends on the
// item after the one returned.
void* CPointerList::At(int index) {
    if (count == 0 || index < 0 || index >= count) return nullptr;
    Rewind();
    Item* item = nullptr;
    for (int i = 0; i <= index; ++i) item = _Next();
    return item ? item->pointer : nullptr;
}

void* CPointerList::operator[](int index) { return At(index); }
void* CPointerList::First() { return first ? first->pointer : nullptr; }
void* CPointerList::Last() { return last ? last->pointer : nullptr; }

void* CPointerList::Next() {
    Item* item = _Next();
    return item ? item->pointer : nullptr;
}

void* CPointerList::Current() { return current ? current->pointer : nullptr; }
void CPointerList::Rewind() { current = first; }

// Empties the list into the array; array.Alloc releases any earlier snapshot first. An empty list
// gives null, and EndArrayOperation then has nothing to restore.
void** CPointerList::BeginArrayOperation() {
    if (count == 0) return nullptr;
    void** pointers = array.Alloc(count);
    Rewind();
    int i = 0;
    while (Item* item = _Next()) pointers[i++] = item->pointer;
    Clear();
    return pointers;
}

void CPointerList::EndArrayOperation() {
    if (array.pointers == nullptr || array.count == 0) return;
    Clear();
    for (int i = 0; i < array.count; ++i) Push(array.pointers[i]);  // Push skips the nulls
    array.Clear();
}

}  // namespace SDO
