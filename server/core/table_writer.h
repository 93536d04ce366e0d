#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vserver {

// One CSV cell (RFC 4180): quoted when it holds a comma, quote or line break. A text cell
// that a spreadsheet would take for a formula (=, +, -, @, tab or CR first) gets a leading
// apostrophe; numbers and times are left as they are.
std::string csvCell(std::string_view text, bool isText = true);

// Writes the rows of an operator listing as they come: tab-separated for reading, or CSV
// (RFC 4180, with a header row) for a spreadsheet.
class TableWriter final {
public:
    enum class Format { tabs, csv };

    TableWriter(std::ostream &out, Format format, const std::vector<std::string_view> &header);

    // Numbers and times are written as they are; text cells that a spreadsheet would take for
    // a formula (=, +, -, @ first) are written with a leading apostrophe in CSV.
    struct Cell {
        std::string text;
        bool isText = true;
    };
    void row(const std::vector<Cell> &cells);

private:
    std::ostream &out_;
    Format format_;
};

} // namespace vserver
