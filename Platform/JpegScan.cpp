#include "JpegScan.h"

#include <QIODevice>

#include <array>
#include <csetjmp>
#include <memory>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jpeglib.h>
// After jpeglib.h: its configuration decides which messages there are.
#include <jerror.h>

namespace Platform {

namespace {

// The warnings after which libjpeg has made up pixels of its own.
bool losesPixels(int code)
{
    switch (code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL:
        return true;
    default:
        return false;
    }
}

// One decode. libjpeg reports fatal errors through error_exit, which must not
// return: it jumps back to the setjmp in scan(), past libjpeg's own frames
// only (the callbacks below hold nothing that needs destroying).
struct Scan {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_source_mgr source{};
    std::jmp_buf failed{};
    bool lostPixels = false;
    QIODevice* device = nullptr;
    std::array<JOCTET, 64 * 1024> buffer{};

    static Scan& of(j_common_ptr info) { return *static_cast<Scan*>(info->client_data); }
    static Scan& of(j_decompress_ptr info) { return *static_cast<Scan*>(info->client_data); }

    static void errorExit(j_common_ptr info) { std::longjmp(of(info).failed, 1); }
    static void emitMessage(j_common_ptr info, int level)
    {
        if (level < 0 && losesPixels(info->err->msg_code)) of(info).lostPixels = true;
    }

    static void initSource(j_decompress_ptr) {}
    static void termSource(j_decompress_ptr) {}
    static boolean fillInput(j_decompress_ptr info)
    {
        Scan& scan = of(info);
        qint64 read = scan.device->read(reinterpret_cast<char*>(scan.buffer.data()), qint64(scan.buffer.size()));
        if (read <= 0) {
            // As libjpeg's own sources do at the end of the data: a warning and
            // a made-up end-of-image marker.
            WARNMS(info, JWRN_JPEG_EOF);
            scan.buffer[0] = 0xFF;
            scan.buffer[1] = JPEG_EOI;
            read = 2;
        }
        scan.source.next_input_byte = scan.buffer.data();
        scan.source.bytes_in_buffer = std::size_t(read);
        return TRUE;
    }
    static void skipInput(j_decompress_ptr info, long count)
    {
        Scan& scan = of(info);
        while (count > long(scan.source.bytes_in_buffer)) {
            count -= long(scan.source.bytes_in_buffer);
            fillInput(info);
        }
        if (count <= 0) return;
        scan.source.next_input_byte += count;
        scan.source.bytes_in_buffer -= std::size_t(count);
    }

    // Whether every row decoded without a fatal error.
    bool decode(std::size_t memoryLimit)
    {
        info.err = jpeg_std_error(&errors);
        errors.error_exit = errorExit;
        errors.emit_message = emitMessage;
        info.client_data = this;
        if (setjmp(failed)) {
            jpeg_destroy_decompress(&info);
            return false;
        }
        jpeg_create_decompress(&info);
        info.mem->max_memory_to_use = long(memoryLimit);
        source.init_source = initSource;
        source.fill_input_buffer = fillInput;
        source.skip_input_data = skipInput;
        source.resync_to_restart = jpeg_resync_to_restart;
        source.term_source = termSource;
        info.src = &source;

        if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
            jpeg_destroy_decompress(&info);
            return false;
        }
        // Every coefficient is still read; only the pixels made of them are few.
        info.scale_num = 1;
        info.scale_denom = 8;
        info.dct_method = JDCT_IFAST;
        info.do_fancy_upsampling = FALSE;
        info.do_block_smoothing = FALSE;
        jpeg_start_decompress(&info);
        JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                   info.output_width * JDIMENSION(info.output_components), 1);
        while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, row, 1);
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        return true;
    }
};

}  // namespace

bool jpegScansDecodeWhole(QIODevice& device, std::size_t memoryLimit)
{
    const auto scan = std::make_unique<Scan>();
    scan->device = &device;
    return scan->decode(memoryLimit) && !scan->lostPixels;
}

}  // namespace Platform
