#pragma once
// Which sample formats a wave device opens with: 10 rates by 4 sample widths, and a summary row
// that says which widths occur at any rate.
#include <string>
#include <string_view>

namespace mizar::adaptercfg {

constexpr int kRows = 10;
constexpr int kColumns = 4;
constexpr int kCapabilityTextLength = 44;

// Row 1..10 -> rate in Hz (0 outside); its label ("44.1 kHz"; "" outside).
int RateOfRow(int row);
const char* RateLabel(int row);
// Column 1..4 -> 8, 16, 24, 32 bits; anything else 0. And back: other widths give 0.
int BitsOfColumn(int column);
int ColumnOfBits(int bits);

struct CapabilityMatrix {
    unsigned char cells[kRows][kColumns] = {};
    unsigned char summary[kColumns] = {};

    // The process-wide matrix with no flag set, for comparisons and resets.
    static const CapabilityMatrix& Empty();

    void Clear();
    // Rows and columns count from 1; out-of-range indices are ignored or read as unset.
    void Set(int row, int column);
    bool Cell(int row, int column) const;
    bool Summary(int column) const;
    // Compares the 40 cells only.
    bool SameCells(const CapabilityMatrix& other) const;
    // ANDs every cell with the other's and recomputes the summary from the result.
    void Intersect(const CapabilityMatrix& other);
    bool IsEmpty() const { return SameCells(Empty()); }
};

// 44 characters '1'/'0': the cells row by row, then the 4 summary flags.
std::string FormatCapabilityString(const CapabilityMatrix& m);
// Reads the first 44 characters, any character but '0' counting as set. Shorter text is refused
// (false, `out` untouched): it cannot say what the missing flags are.
bool ParseCapabilityString(std::string_view text, CapabilityMatrix& out);

} // namespace mizar::adaptercfg
