// A table of (x, y) pairs of doubles with piecewise-linear lookup in either direction,
// one corner-cutting smoothing step, and a small tab-separated text file format.
// NaN marks an entry that has not been set; lookups that match nothing give NaN.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace service {

class XYArray {
  public:
    XYArray() = default;  // empty: no storage, 0 pairs

    // Releases both columns; the table has 0 pairs. Always true.
    bool clearPairs();
    // Sizes the table to `count` pairs and sets every x and y to NaN, keeping the storage
    // when the count is unchanged. A negative count (or no memory) leaves an empty table
    // and returns false; a count of 0 leaves an empty table and returns true.
    bool setNumPairs(int32_t count);
    int32_t count() const { return static_cast<int32_t>(X.size()); }
    // Clears, sizes to the other's count and copies every pair. False (empty) on failure.
    bool copyFromPairs(const XYArray& other);
    // Sets pair `index`; false (nothing changed) when the index is not in 0..count-1.
    bool addXYWithIndex(int32_t index, double x, double y);
    // The stored x or y of a pair; NaN when the index is out of range.
    double getXWithIndex(int32_t index) const;
    double getYWithIndex(int32_t index) const;

    // Piecewise-linear lookup. With returnY the value is an x and a y comes back, else the
    // reverse. The first segment in index order that contains the value wins (so a shared
    // end point uses the lower segment); a segment whose two arguments are equal gives the
    // mean of its results. NaN when no segment contains the value (outside the column's
    // range, fewer than two pairs, a NaN argument, NaN ends).
    double getValueWithArg(double value, bool returnY) const;
    double getYWithX(double x) const { return getValueWithArg(x, true); }
    double getXWithY(double y) const { return getValueWithArg(y, false); }

    // One corner-cutting pass: n pairs become 2n - 1, the input points staying at the even
    // indices. False (table unchanged) for a table without storage or when out of memory;
    // a one-pair table stays as it is (true).
    bool smooth();

    // Logs every pair, one line each.
    void dump() const;

    // The text file: a "# XYArray" line, then "index\tx\ty\n" per pair with six decimals
    // and "nan" for NaN, in the C locale. Written atomically; a failed write is not
    // reported. These take a full path; writeToFile/readFromFile resolve a name in the
    // application's documents directory.
    void writeToPath(const std::string& path) const;
    void readFromPath(const std::string& path);
    void writeToFile(const std::string& name) const;
    void readFromFile(const std::string& name);

    // The text writeToPath writes, and the parse readFromPath applies to a file's text.
    std::string toText() const;
    // Returns false (table unchanged, reason logged) when the token count is not
    // 2 + 3·n for some n ≥ 1.
    bool fromText(const std::string& text);

  private:
    // Fixed names: the two columns, numPairs being their size.
    std::vector<double> X;
    std::vector<double> Y;
};

}  // namespace service
