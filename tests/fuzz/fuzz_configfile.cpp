// Feeds arbitrary bytes to the configuration file reader. Whatever it accepts must be a
// configuration the editor could have made, and must write back to a file that reads
// back the same.
#include "config/ConfigFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const ConfigFile::ParseResult r = ConfigFile::parse(input);
    if (r.status == ConfigFile::ParseResult::Status::Damaged && r.damage.line < 1)
        std::abort(); // a damaged file must name a line
    if (r.status != ConfigFile::ParseResult::Status::Ok)
        return 0;
    for (const StoredString& s : r.config.strings) {
        if (!s.isConsistent() || s.Delay < 0 || s.Delay > 65535)
            std::abort();
        // A line break inside a token's text would split its line when written back.
        for (int k = 1; k < s.NextToken; ++k)
            if (s.TextTokens[k].contains('\r') || s.TextTokens[k].contains('\n'))
                std::abort();
    }
    if (r.config.CcAltIndex > 2)
        std::abort();
    const QByteArray written = ConfigFile::write(r.config);
    const ConfigFile::ParseResult again = ConfigFile::parse(written);
    if (again.status != ConfigFile::ParseResult::Status::Ok || ConfigFile::write(again.config) != written)
        std::abort();
    for (const StoredString& s : again.config.strings)
        for (int k = 1; k < s.NextToken; ++k)
            if (s.TextTokens[k].contains('\r') || s.TextTokens[k].contains('\n'))
                std::abort();
    return 0;
}
