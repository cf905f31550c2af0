// libFuzzer entry for the INI reader: any bytes are read without a crash or a
// hang, and what is written back reads back to the very same file.
#include "settings/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const vadaru::IniFile ini = vadaru::IniFile::parse(bytes);
    const QByteArray written = ini.serialize();
    if (vadaru::IniFile::parse(written).serialize() != written)
        std::abort();
    for (const QString& section : ini.sections())
        for (const QString& key : ini.keys(section))
            if (!ini.value(section, key))
                std::abort();
    return 0;
}
