// Encodings inside payloads (all lengths and offsets big-endian):
//
//   attribute     {u8 type, u8 flag, u16 length L, u16 next, L value bytes}
//                 `next`: offset of the following attribute counted from the
//                 first attribute of the list, 0 for the last.  An attribute
//                 with a successor is padded to an even size.
//   block         {u8 type, u8 0, u16 length of what follows, contents}
//   result block  {0x07, 0x00, 0x0004, s32 code}
#pragma once

#include <cstddef>
#include <cstdint>

namespace ozmi {

// Builds an attribute list into a buffer of fixed capacity.  An attribute
// that does not fit is not written and the list is marked failed.
class AttrWriter {
public:
    AttrWriter(unsigned char *buf, size_t capacity) : buf_(buf), cap_(capacity) {}

    bool add(uint8_t type, uint8_t flag, const void *value, size_t length);
    // flag 1, the text and its NUL.
    bool add_string(uint8_t type, const char *text);
    // flag 0, 4 bytes big-endian.
    bool add_u32(uint8_t type, uint32_t value);
    // flag 0, 1 byte.
    bool add_u8(uint8_t type, uint8_t value);

    size_t size() const { return end_; }
    bool ok() const { return ok_; }

private:
    unsigned char *buf_;
    size_t cap_;
    size_t end_ = 0;
    size_t last_ = 0;
    bool any_ = false;
    bool ok_ = true;
};

struct Attr {
    uint8_t type = 0;
    uint8_t flag = 0;
    uint16_t length = 0;
    const unsigned char *value = nullptr;
};

// Walks an attribute list of `length` bytes by its `next` offsets.  Every
// attribute returned lies wholly inside the list; a header or value that
// would not, or a `next` that does not move forward, ends the walk with
// error() set.
class AttrReader {
public:
    AttrReader(const unsigned char *list, size_t length) : list_(list), len_(length) {}

    bool next(Attr *attr);
    bool error() const { return error_; }

private:
    const unsigned char *list_;
    size_t len_;
    size_t off_ = 0;
    bool done_ = false;
    bool error_ = false;
};

// Writes a block head {type, 0, length}; returns 4.
size_t put_block_head(unsigned char *buf, uint8_t type, uint16_t length);

struct Block {
    uint8_t type = 0;
    uint16_t length = 0;
    const unsigned char *contents = nullptr;
};

// Walks consecutive blocks; stops with error() set at a block that runs
// past the end.
class BlockReader {
public:
    BlockReader(const unsigned char *data, size_t length) : data_(data), len_(length) {}

    bool next(Block *block);
    bool error() const { return error_; }

private:
    const unsigned char *data_;
    size_t len_;
    size_t off_ = 0;
    bool error_ = false;
};

// Reads a result block at the start of `data`; false when it is not one.
bool read_result_block(const unsigned char *data, size_t length, int32_t *code);

}  // namespace ozmi
