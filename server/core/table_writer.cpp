#include "server/core/table_writer.h"

namespace vserver {

TableWriter::TableWriter(std::ostream &out, Format format,
                         const std::vector<std::string_view> &header)
    : out_(out), format_(format) {
    if (format_ != Format::csv)
        return;
    std::vector<Cell> cells;
    cells.reserve(header.size());
    for (const std::string_view name : header)
        cells.push_back({std::string(name), false});
    row(cells);
}

void TableWriter::row(const std::vector<Cell> &cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            out_ << (format_ == Format::csv ? ',' : '\t');
        if (format_ == Format::csv)
            out_ << csvCell(cells[i].text, cells[i].isText);
        else
            out_ << cells[i].text;
    }
    out_ << (format_ == Format::csv ? "\r\n" : "\n");
}

std::string csvCell(std::string_view text, bool isText) {
    std::string cell;
    if (isText && !text.empty() &&
        std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos)
        cell += '\'';
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return cell.append(text);
    cell.insert(0, 1, '"');
    for (const char c : text) {
        if (c == '"')
            cell += '"';
        cell += c;
    }
    return cell += '"';
}

} // namespace vserver
