/*
 * Stores the two columns as parallel vectors of equal length, with NaN for entries not yet set.
 * Every resize and copy keeps X and Y the same length. setNumPairs fills a table with NaN before
 * addXYWithIndex sets single pairs, getValueWithArg interpolates along either column, and smooth
 * turns n pairs into 2n − 1. The text path runs toText and then an atomic write to disk; the
 * reverse reads the whole file and hands it to fromText, which sizes the table and fills it row by
 * row. The helpers in the anonymous namespace format and parse single numbers without regard to
 * the user's locale.
 */
#include "service/lut/XYArray.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>

#include "platform/base/log.h"
#include "platform/base/paths.h"

namespace service {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Vec {
    double x, y;
};
Vec at(const std::vector<double>& xs, const std::vector<double>& ys, size_t i) {
    return {xs[i], ys[i]};
}
double length(Vec v) {
    return std::hypot(v.x, v.y);
}

// Six decimals in the C locale whatever the user's locale, and "nan" for every NaN
// (the C library writes "-nan" for a NaN with its sign bit set).
void appendFixed(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "nan";
        return;
    }
    // 400 characters hold the widest fixed form of a finite double: up to 309 integer digits, a
    // sign, the point and six decimals. Should to_chars still fail, nothing is appended for the
    // value.
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 6);
    out.append(buffer, ec == std::errc() ? end : buffer);
}

// The decimal integer at the start of a token, 0 when there is none.
int32_t leadingInt(const std::string& token) {
    // Skips leading spaces and carriage returns, takes one sign, then reads digits up to the first
    // other character, so "12abc" gives 12 and "abc" gives 0.
    size_t i = 0;
    while (i < token.size() && (token[i] == ' ' || token[i] == '\r'))
        ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == '-' || token[i] == '+'))
        negative = token[i++] == '-';
    // Accumulated in 64 bits so the check against the int32 maximum comes before any overflow; a
    // negative result is later rejected by addXYWithIndex's range check.
    int64_t value = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
        value = value * 10 + (token[i] - '0');
        if (value > std::numeric_limits<int32_t>::max())
            return 0;  // no valid slot anyway
    }
    return static_cast<int32_t>(negative ? -value : value);
}

// A single-precision number at the start of a token widened to double; "nan" is NaN,
// anything unreadable 0.
double tokenValue(const std::string& token) {
    if (token == "nan")
        return kNaN;
    const char* p = token.data();
    const char* end = p + token.size();
    while (p < end && (*p == ' ' || *p == '\r'))
        ++p;
    if (p < end && *p == '+')
        ++p;
    // Parsed as float, so a value read back is rounded to single precision before widening: 0.1 in
    // the file becomes 0.100000001490116. The plus sign is skipped above because from_chars does
    // not accept one.
    float value = 0.0f;
    auto [ptr, ec] = std::from_chars(p, end, value);
    if (ec == std::errc::result_out_of_range) {
        return (p < end && *p == '-') ? -HUGE_VAL : HUGE_VAL;
    }
    return ec == std::errc() ? static_cast<double>(value) : 0.0;
}

std::string documentsPath(const std::string& name) {
    return (base::paths::documentsDirectory() / name).string();
}

}  // namespace

// Swapping with empty vectors releases the capacity, which clear() would keep.
bool XYArray::clearPairs() {
    std::vector<double>().swap(X);
    std::vector<double>().swap(Y);
    return true;
}

bool XYArray::setNumPairs(int32_t count) {
    if (count < 0) {
        clearPairs();
        return false;
    }
    // On a failed allocation both columns are emptied, so X and Y never differ in size; count()
    // and the indexed accessors rely on that.
    try {
        X.assign(static_cast<size_t>(count), kNaN);
        Y.assign(static_cast<size_t>(count), kNaN);
    } catch (const std::bad_alloc&) {
        clearPairs();
        return false;
    }
    return true;
}

bool XYArray::copyFromPairs(const XYArray& other) {
    // Self-copy returns early because clearPairs below would otherwise empty the source before it
    // is read.
    if (&other == this)
        return true;
    clearPairs();
    if (!setNumPairs(other.count()))
        return false;
    X = other.X;
    Y = other.Y;
    return true;
}

bool XYArray::addXYWithIndex(int32_t index, double x, double y) {
    if (index < 0 || index >= count())
        return false;
    X[static_cast<size_t>(index)] = x;
    Y[static_cast<size_t>(index)] = y;
    return true;
}

double XYArray::getXWithIndex(int32_t index) const {
    return index < 0 || index >= count() ? kNaN : X[static_cast<size_t>(index)];
}

double XYArray::getYWithIndex(int32_t index) const {
    return index < 0 || index >= count() ? kNaN : Y[static_cast<size_t>(index)];
}

double XYArray::getValueWithArg(double value, bool returnY) const {
    // With returnY the arguments are X and the results Y; otherwise they are swapped. Example: for
    // pairs (0, 0) and (10, 100), getYWithX(2.5) finds segment 0 and gives 0 + 2.5 · 100 / 10 =
    // 25, and getXWithY(25) gives 2.5 back.
    const std::vector<double>& a = returnY ? X : Y;
    const std::vector<double>& r = returnY ? Y : X;
    // k + 1 < size leaves the loop empty for 0 or 1 pairs without computing size − 1 on an empty
    // vector.
    for (size_t k = 0; k + 1 < a.size(); ++k) {
        // Ordered comparisons: a NaN end or a NaN value never matches.
        const bool inside =
            (a[k] <= value && value <= a[k + 1]) || (a[k + 1] <= value && value <= a[k]);
        if (!inside)
            continue;
        // Equal ends would divide by zero below, so the mean of the two results stands for a
        // vertical step.
        if (a[k] == a[k + 1])
            return (r[k] + r[k + 1]) / 2;
        return r[k] + (value - a[k]) * (r[k + 1] - r[k]) / (a[k + 1] - a[k]);
    }
    return kNaN;
}

bool XYArray::smooth() {
    if (X.empty() || Y.empty())
        return false;
    const size_t n = X.size();
    if (n == 1)
        return true;
    std::vector<double> nx, ny;
    try {
        // New pairs go into separate vectors and are swapped in at the end, so the table is
        // untouched if allocation fails and every segment reads only original points.
        nx.resize(2 * n - 1);
        ny.resize(2 * n - 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (size_t i = 0; i + 1 < n; ++i) {
        const Vec p = at(X, Y, i);
        const Vec q = at(X, Y, i + 1);
        const double len = length({q.x - p.x, q.y - p.y});
        const Vec m = {(p.x + q.x) / 2, (p.y + q.y) / 2};
        // Q1 continues the previous segment's direction out of p, Q2 the next segment's
        // direction back from q, each over 0.3 of this segment's length. An end segment has
        // no neighbour there and uses the midpoint; so does a neighbour of zero length,
        // whose direction is undefined.
        Vec q1 = m;
        if (i >= 1) {
            const Vec prev = at(X, Y, i - 1);
            const Vec d = {p.x - prev.x, p.y - prev.y};
            const double dl = length(d);
            if (dl > 0)
                q1 = {p.x + 0.3 * len * d.x / dl, p.y + 0.3 * len * d.y / dl};
        }
        Vec q2 = m;
        if (i + 2 < n) {
            const Vec next = at(X, Y, i + 2);
            const Vec d = {next.x - q.x, next.y - q.y};
            const double dl = length(d);
            if (dl > 0)
                q2 = {q.x - 0.3 * len * d.x / dl, q.y - 0.3 * len * d.y / dl};
        }
        nx[2 * i] = p.x;
        ny[2 * i] = p.y;
        // The inserted point leans from the midpoint toward the two control points with weights
        // 3:1:1. Example: for (0, 0), (10, 0), (20, 10), segment 0 has q1 = m = (5, 0) and q2 ≈
        // (7.879, −2.121), giving about (5.576, −0.424).
        nx[2 * i + 1] = (3 * m.x + q1.x + q2.x) / 5;
        ny[2 * i + 1] = (3 * m.y + q1.y + q2.y) / 5;
    }
    // The last original point closes the odd-length result at index 2n − 2.
    nx[2 * n - 2] = X[n - 1];
    ny[2 * n - 2] = Y[n - 1];
    X.swap(nx);
    Y.swap(ny);
    return true;
}

void XYArray::dump() const {
    for (int32_t i = 0; i < count(); ++i) {
        base::logf("XYArray: %d: [ %f ; %f ]", i, X[static_cast<size_t>(i)],
                   Y[static_cast<size_t>(i)]);
    }
}

std::string XYArray::toText() const {
    std::string out = "# XYArray\n";
    for (int32_t i = 0; i < count(); ++i) {
        out += std::to_string(i);
        out += '\t';
        appendFixed(out, X[static_cast<size_t>(i)]);
        out += '\t';
        appendFixed(out, Y[static_cast<size_t>(i)]);
        out += '\n';
    }
    return out;
}

bool XYArray::fromText(const std::string& text) {
    // Splits on tab and newline only, starting with one empty token. Each separator therefore adds
    // exactly one token, and a trailing newline leaves a final empty token.
    std::vector<std::string> tokens(1);
    for (char c : text) {
        if (c == '\t' || c == '\n') {
            tokens.emplace_back();
        } else {
            tokens.back() += c;
        }
    }
    const size_t c = tokens.size();
    // Output from toText gives one header token, three per pair, and the empty token after the
    // last newline: 3n + 2 in all. Example: two pairs give 8 tokens and n = (8 − 2) / 3 = 2. Four
    // tokens or fewer means no pair. Neither the header's text nor the last token is checked.
    if (c <= 4 || (c - 2) % 3 != 0 || (c - 2) / 3 > size_t(std::numeric_limits<int32_t>::max())) {
        base::logf("Number of items %zu not correct", c);
        return false;
    }
    const auto n = static_cast<int32_t>((c - 2) / 3);
    // The table is resized, all to NaN, only after the count passes, so a rejected text leaves it
    // unchanged.
    if (!setNumPairs(n))
        return false;
    for (int32_t k = 0; k < n; ++k) {
        const size_t t = 1 + 3 * static_cast<size_t>(k);
        // The row's own index picks the slot. Rows in any order fill their slots, a repeated index
        // overwrites the earlier row, an index outside 0..n−1 is dropped, and a slot that no row
        // names stays NaN.
        addXYWithIndex(leadingInt(tokens[t]), tokenValue(tokens[t + 1]), tokenValue(tokens[t + 2]));
    }
    return true;
}

void XYArray::writeToPath(const std::string& path) const {
    // Write a sibling file, flush it to disk, then rename it over the target, so a reader
    // sees the old table or the new one, never half of one.
    const std::string text = toText();
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        // A write interrupted by a signal is retried. Any other error, or a zero-byte write, stops
        // the loop short, which then fails the completeness check below.
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        done += static_cast<size_t>(w);
    }
    const bool ok = done == text.size() && ::fsync(fd) == 0;
    ::close(fd);
    // On any failure the temporary file is removed and the target is left as it was; when ok is
    // false, rename is not attempted.
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0)
        ::unlink(temporary.c_str());
}

void XYArray::readFromPath(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        base::logf("Error reading file at %s\n%s", path.c_str(), std::strerror(errno));
        return;
    }
    std::ostringstream text;
    // Reads the whole file through its buffer. A malformed file is reported by fromText's own
    // count check.
    text << in.rdbuf();
    if (in.bad()) {
        base::logf("Error reading file at %s\n%s", path.c_str(), "read error");
        return;
    }
    fromText(text.str());
}

void XYArray::writeToFile(const std::string& name) const {
    writeToPath(documentsPath(name));
}

void XYArray::readFromFile(const std::string& name) {
    readFromPath(documentsPath(name));
}

}  // namespace service
