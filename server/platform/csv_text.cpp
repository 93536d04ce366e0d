/*
 * Turns one row of cells into a CSV line ended by CRLF.
 */
#include "csv_text.h"

namespace vserver::platform {

std::string csvLine(const std::vector<std::string> &cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i)
            line += ',';
        std::string cell = cells[i];
        // A leading apostrophe makes a spreadsheet show the cell as text instead of running it as
        // a formula: =A1 becomes '=A1, and -5 becomes '-5.
        if (!cell.empty() && (cell[0] == '=' || cell[0] == '+' || cell[0] == '-' ||
                              cell[0] == '@' || cell[0] == '\t' || cell[0] == '\r'))
            cell.insert(0, 1, '\'');
        if (cell.find_first_of(",\"\r\n") != std::string::npos) {
            std::string quoted = "\"";
            for (const char c : cell) {
                // Doubled inside quotes: a"b is written "a""b".
                if (c == '"')
                    quoted += '"';
                quoted += c;
            }
            cell = quoted + "\"";
        }
        line += cell;
    }
    return line + "\r\n";
}

} // namespace vserver::platform
