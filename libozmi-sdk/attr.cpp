// Attribute, block and result-block encodings.
#include <cstring>

#include "attr.h"
#include "cipher.h"

namespace ozmi {

bool AttrWriter::add(uint8_t type, uint8_t flag, const void *value, size_t length)
{
    if (!ok_)
        return false;
    size_t start = end_;
    // Pads the predecessor to even size: an attribute at offset 0 with 3 value bytes ends at 9, so
    // this one starts at 10 and byte 9 is zeroed below.
    if (any_)
        start += start & 1;  // the predecessor is padded to even
    // start must fit the 16-bit next field of its predecessor; one failure makes every later add
    // fail too.
    if (length > 0xFFFF || start + 6 + length > cap_ || start > 0xFFFF || (length > 0 && !value)) {
        ok_ = false;
        return false;
    }
    if (start > end_)
        buf_[end_] = 0;
    unsigned char *a = buf_ + start;
    a[0] = type;
    a[1] = flag;
    put16(a + 2, static_cast<unsigned>(length));
    put16(a + 4, 0);
    if (length > 0)
        memcpy(a + 6, value, length);
    // Links the predecessor to this attribute; the newest one keeps next 0 from above, marking the
    // end of the list.
    if (any_)
        put16(buf_ + last_ + 4, static_cast<unsigned>(start));
    last_ = start;
    end_ = start + 6 + length;
    any_ = true;
    return true;
}

bool AttrWriter::add_string(uint8_t type, const char *text)
{
    // text must not be null; its stored length counts the terminating NUL.
    return add(type, 1, text, strlen(text) + 1);
}

bool AttrWriter::add_u32(uint8_t type, uint32_t value)
{
    unsigned char v[4];
    put32(v, value);
    return add(type, 0, v, 4);
}

bool AttrWriter::add_u8(uint8_t type, uint8_t value) { return add(type, 0, &value, 1); }

bool AttrReader::next(Attr *attr)
{
    if (done_ || error_)
        return false;
    if (off_ + 6 > len_) {
        error_ = true;
        return false;
    }
    const unsigned char *a = list_ + off_;
    size_t length = get16(a + 2);
    if (off_ + 6 + length > len_) {
        error_ = true;
        return false;
    }
    attr->type = a[0];
    attr->flag = a[1];
    attr->length = static_cast<uint16_t>(length);
    attr->value = a + 6;
    size_t next = get16(a + 4);
    // A backward or self-pointing next still returns this attribute, but no further one is read.
    if (next == 0)
        done_ = true;
    else if (next <= off_)
        error_ = true;  // returned below; the walk ends after this one
    else
        off_ = next;
    return true;
}

size_t put_block_head(unsigned char *buf, uint8_t type, uint16_t length)
{
    buf[0] = type;
    buf[1] = 0;
    put16(buf + 2, length);
    return 4;
}

bool BlockReader::next(Block *block)
{
    // Reaching exactly the end stops without error, so empty data yields no blocks.
    if (error_ || off_ >= len_)
        return false;
    if (off_ + 4 > len_) {
        error_ = true;
        return false;
    }
    const unsigned char *b = data_ + off_;
    size_t length = get16(b + 2);
    if (off_ + 4 + length > len_) {
        error_ = true;
        return false;
    }
    block->type = b[0];
    block->length = static_cast<uint16_t>(length);
    block->contents = b + 4;
    off_ += 4 + length;
    return true;
}

bool read_result_block(const unsigned char *data, size_t length, int32_t *code)
{
    // Needs at least 8 bytes, type 0x07 and a length of exactly 4; the second byte is not checked.
    if (length < 8 || data[0] != 0x07 || get16(data + 2) != 4)
        return false;
    *code = static_cast<int32_t>(get32(data + 4));
    return true;
}

}  // namespace ozmi
