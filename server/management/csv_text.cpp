/*
 * Builds one CSV line by passing each cell through csvCell and joining the results with commas,
 * ending in CRLF.
 */
#include "server/management/csv_text.h"

#include "server/core/table_writer.h"

namespace vserver::management {

std::string csvLine(const std::vector<std::string> &cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i)
            line += ',';
        line += csvCell(cells[i]);
    }
    return line + "\r\n";
}

} // namespace vserver::management
