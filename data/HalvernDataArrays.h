// The array values that data objects carry besides scalars: a list of
// 32-bit integers and a matrix of 32-bit unsigned cells.
#pragma once

#include <cstdint>
#include <vector>

struct THalvernIntegerArray {
  std::vector<int32_t> Values;
  friend bool operator==(const THalvernIntegerArray&, const THalvernIntegerArray&) = default;
};

// Rows × columns of 32-bit unsigned cells, row by row.
//
// The binary data form stores each cell as ONE signed byte and reads it back
// sign-extended, so only the cells -128..127 (as 32-bit patterns) survive it:
// 300 comes back as 44. That is the format peers exchange, so it is kept; the
// XML form keeps every value. Store small codes here, or use an integer array.
class THalvernLongWordMatrix {
 public:
  THalvernLongWordMatrix() = default;
  THalvernLongWordMatrix(uint32_t rows, uint32_t columns)
      : FRows(rows), FColumns(columns), FCells(size_t{rows} * columns) {}

  uint32_t Rows() const { return FRows; }
  uint32_t Columns() const { return FColumns; }
  uint32_t Cell(uint32_t row, uint32_t column) const { return FCells.at(Index(row, column)); }
  void SetCell(uint32_t row, uint32_t column, uint32_t value) {
    FCells.at(Index(row, column)) = value;
  }
  const std::vector<uint32_t>& Cells() const { return FCells; }
  // Takes cells read from a stream; their count must be rows × columns.
  void Assign(uint32_t rows, uint32_t columns, std::vector<uint32_t> cells) {
    FRows = rows;
    FColumns = columns;
    FCells = std::move(cells);
  }

  friend bool operator==(const THalvernLongWordMatrix&, const THalvernLongWordMatrix&) = default;

 private:
  size_t Index(uint32_t row, uint32_t column) const { return size_t{row} * FColumns + column; }

  uint32_t FRows = 0;
  uint32_t FColumns = 0;
  std::vector<uint32_t> FCells;
};
