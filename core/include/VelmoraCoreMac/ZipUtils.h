#pragma once
// gzip compression and decompression of data blocks, with zlib. Public for the program, which
// compresses the files it sends to a client.

#include "KTInputLimits.h"
#include "VelmoraCoreMacExport.h"

#include <QByteArray>

#include <cstddef>
#include <optional>

namespace ZipUtils {

// gzip-wrapped deflate at zlib's default level. An empty block comes back as it is; nothing when
// zlib fails.
VELMORA_EXPORT std::optional<QByteArray> gzipDeflate(const QByteArray& data);

// Decodes a gzip or zlib stream. Further gzip members that follow the first are decoded too, as
// long as the remaining bytes begin with the gzip magic; any other trailing bytes are ignored.
// Nothing when the data is damaged or cut short, or when the output would exceed maxOutputSize.
// An empty block comes back as it is.
VELMORA_EXPORT std::optional<QByteArray> gzipInflate(const QByteArray& data,
                                      std::size_t maxOutputSize = KTInputLimits::kMaxInflatedConfiguration);

// True when the block is at least two bytes long and begins with 0x1F 0x8B.
VELMORA_EXPORT bool isGzipData(const QByteArray& data);

}  // namespace ZipUtils
