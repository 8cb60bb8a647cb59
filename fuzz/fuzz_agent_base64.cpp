// Base64 decoding of outside text (server tokens): never reads or writes outside its bounds,
// and whatever decodes re-encodes to text that decodes to the same bytes.
// fuzz-max-len: 65536
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "agent/util/AeString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    std::vector<char> text(data, data + size);  // not NUL-terminated: the length bounds it
    std::vector<unsigned char> out(size * 3 / 4 + 1);
    int32_t n = AeBase64Decode(text.data(), static_cast<int32_t>(size), out.data());
    if (n < 0)
        return 0;
    if (static_cast<size_t>(n) > size * 3 / 4)
        abort();
    std::vector<char> again(static_cast<size_t>(n) / 3 * 4 + 5);
    int32_t m = AeBase64Encode(out.data(), n, again.data());
    std::vector<unsigned char> back(static_cast<size_t>(m) * 3 / 4 + 1);
    if (AeBase64Decode(again.data(), m, back.data()) != n ||
        memcmp(back.data(), out.data(), n) != 0)
        abort();
    return 0;
}
