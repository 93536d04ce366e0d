/*
 * Writes rows of cells to a stream, as CSV or as plain tab-separated lines. The header is written
 * by the constructor, for CSV only, and goes through row like any other line.
 */
#include "table_writer.h"

namespace vserver {

TableWriter::TableWriter(std::ostream &out, Format format, std::vector<std::string_view> header)
    : out_(out), format_(format) {
    if (format_ != Format::csv)
        return;
    std::vector<Cell> cells;
    for (const std::string_view name : header)
        cells.push_back({std::string(name), false});
    row(cells);
}

void TableWriter::row(const std::vector<Cell> &cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            out_ << (format_ == Format::csv ? ',' : '\t');
        if (format_ == Format::csv)
            csvCell(cells[i]);
        else
            out_ << cells[i].text;
    }
    out_ << (format_ == Format::csv ? "\r\n" : "\n");
}

void TableWriter::csvCell(const Cell &cell) {
    std::string text = cell.text;
    // Spreadsheets take a cell that starts this way for a formula, so "=1+1" goes out as "'=1+1".
    // Cells not marked as text are left alone, which keeps a number such as -5 a number.
    if (cell.isText && !text.empty() &&
        std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos)
        text.insert(0, 1, '\'');
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        out_ << text;
        return;
    }
    out_ << '"';
    for (const char c : text) {
        // Inside quotes a quote is doubled: a"b becomes "a""b".
        if (c == '"')
            out_ << '"';
        out_ << c;
    }
    out_ << '"';
}

} // namespace vserver
