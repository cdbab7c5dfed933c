/*
 * Holds which sample rates (rows) and sample widths (columns) a device takes, and turns that table
 * into text and back for storage. Callers count rows and columns from 1, the arrays from 0, and
 * arguments out of range give zero, empty or false instead of an error. The summary has one flag
 * per column, set when some rate supports that width; Set and Intersect maintain it, while parsing
 * takes it from the text.
 */
#include "adaptercfg/capability_matrix.h"

namespace mizar::adaptercfg {

namespace {
// 11,000 and 22,000 rather than 11,025 and 22,050: the rows the adapter reads stand for these.
constexpr int kRates[kRows] = {8000, 11000, 16000, 22000, 32000, 44100, 48000, 88200, 96000, 192000};
constexpr const char* kLabels[kRows] = {"8 kHz",    "11 kHz", "16 kHz",   "22 kHz", "32 kHz",
                                        "44.1 kHz", "48 kHz", "88.2 kHz", "96 kHz", "192 kHz"};

bool InRange(int row, int column) {
    return row >= 1 && row <= kRows && column >= 1 && column <= kColumns;
}
} // namespace

// Row 6 gives 44100; 0 means there is no such row.
int RateOfRow(int row) {
    return row >= 1 && row <= kRows ? kRates[row - 1] : 0;
}

const char* RateLabel(int row) {
    return row >= 1 && row <= kRows ? kLabels[row - 1] : "";
}

int BitsOfColumn(int column) {
    return column >= 1 && column <= kColumns ? column * 8 : 0;
}

// The reverse of BitsOfColumn: 24 gives 3. Another width gives 0, which Summary answers with
// false.
int ColumnOfBits(int bits) {
    switch (bits) {
    case 8: return 1;
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
    }
}

const CapabilityMatrix& CapabilityMatrix::Empty() {
    static const CapabilityMatrix empty;
    return empty;
}

void CapabilityMatrix::Clear() {
    *this = CapabilityMatrix();
}

void CapabilityMatrix::Set(int row, int column) {
    if (!InRange(row, column)) return;
    cells[row - 1][column - 1] = 1;
    summary[column - 1] = 1;
}

bool CapabilityMatrix::Cell(int row, int column) const {
    return InRange(row, column) && cells[row - 1][column - 1] != 0;
}

bool CapabilityMatrix::Summary(int column) const {
    return column >= 1 && column <= kColumns && summary[column - 1] != 0;
}

// Compares cells as zero or non-zero and leaves the summary out.
bool CapabilityMatrix::SameCells(const CapabilityMatrix& other) const {
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
            if ((cells[r][c] != 0) != (other.cells[r][c] != 0)) return false;
    return true;
}

// The summary is rebuilt from nothing, because a column can lose its last cell: 16 bits only at
// 44.1 kHz here and only at 48 kHz there leaves none.
void CapabilityMatrix::Intersect(const CapabilityMatrix& other) {
    for (int c = 0; c < kColumns; ++c) summary[c] = 0;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            cells[r][c] = (cells[r][c] != 0 && other.cells[r][c] != 0) ? 1 : 0;
            if (cells[r][c]) summary[c] = 1;
        }
}

// Writes the cells row by row, then the summary. Row 6, column 2 stands at offset 5 * kColumns +
// 1.
std::string FormatCapabilityString(const CapabilityMatrix& m) {
    std::string s;
    s.reserve(kCapabilityTextLength);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) s += m.cells[r][c] ? '1' : '0';
    for (int c = 0; c < kColumns; ++c) s += m.summary[c] ? '1' : '0';
    return s;
}

// Text that is too short is refused and leaves out unchanged; characters beyond the expected
// length are ignored. Any character except '0' counts as set.
bool ParseCapabilityString(std::string_view text, CapabilityMatrix& out) {
    if (text.size() < size_t(kCapabilityTextLength)) return false;
    CapabilityMatrix m;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) m.cells[r][c] = text[size_t(r * kColumns + c)] != '0';
    for (int c = 0; c < kColumns; ++c) m.summary[c] = text[size_t(kRows * kColumns + c)] != '0';
    out = m;
    return true;
}

} // namespace mizar::adaptercfg
