// SPDX-License-Identifier: MIT
#include "support/encoder_oracles.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <random>

#include <gif_lib.h>
#include <jpeglib.h>
#include <tiffio.h>

namespace vantrel::test {

// The same arguments give the same pixels on every run, as std::mt19937 has a fixed sequence for a
// seed. Pixels start as zeros, and those no shape covers stay that way, colour and alpha both 0.
TestStrip sprite_strip(std::uint32_t frame_size, std::uint32_t frames, bool noise, std::uint32_t seed) {
    TestStrip s;
    s.width = frame_size * frames;
    s.height = frame_size;
    s.pixels.assign(std::size_t{s.width} * s.height * 4, 0);
    std::mt19937 rng(seed);
    const std::array<std::array<std::uint8_t, 3>, 6> inks = {{{200, 40, 40},
                                                             {40, 160, 60},
                                                             {30, 60, 200},
                                                             {240, 220, 90},
                                                             {20, 20, 20},
                                                             {250, 250, 250}}};
    // With a frame_size of 64 the centre moves from x = 32 to 39 over eight frames and is back at
    // 32 in the ninth.
    for (std::uint32_t f = 0; f < frames; ++f) {
        // A body circle moving a little per frame, and two rectangles.
        const int cx = static_cast<int>(frame_size / 2 + (f % 8) * frame_size / 64);
        const int cy = static_cast<int>(frame_size / 2);
        const int radius = static_cast<int>(frame_size / 3);
        for (std::uint32_t y = 0; y < frame_size; ++y) {
            for (std::uint32_t x = 0; x < frame_size; ++x) {
                const int dx = static_cast<int>(x) - cx;
                const int dy = static_cast<int>(y) - cy;
                // -1 stands for no shape. The tests below run in order and later ones win: the
                // circle, then the rectangle on the left, then the dashes at the bottom.
                int ink = -1;
                // The inner disc has half the radius, hence a quarter of the squared radius. For a
                // frame_size of 64 the radius is 21, and the limits are 441 and 110.
                if (dx * dx + dy * dy < radius * radius) ink = (dx * dx + dy * dy < radius * radius / 4) ? 3 : 0;
                if (x > frame_size / 8 && x < frame_size / 4 && y > frame_size / 2) ink = 1;
                // Dashes 4 pixels wide with gaps of 8, moving 4 pixels to the left with each
                // frame.
                if (y > frame_size * 7 / 8 && (x / 4 + f) % 3 == 0) ink = 2;
                // Diagonal lines, drawn only where the outer ring of the circle is still visible,
                // so this has to come after the other shapes.
                if (ink == 0 && (x + y) % 16 == 0) ink = 4;
                if (ink < 0) continue;
                std::uint8_t* p = s.pixels.data() + (std::size_t{y} * s.width + f * frame_size + x) * 4;
                const auto& c = inks[static_cast<std::size_t>(ink)];
                for (int k = 0; k < 3; ++k) {
                    int v = c[static_cast<std::size_t>(k)];
                    // Each channel draws its own offset from -4 to 4, so one ink can spread to 9 *
                    // 9 * 9 = 729 colours. Alpha takes no noise.
                    if (noise) v += static_cast<int>(rng() % 9) - 4;
                    p[k] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
                }
                p[3] = 255;
            }
        }
    }
    return s;
}

TestStrip random_strip(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    TestStrip s;
    s.width = width;
    s.height = height;
    s.pixels.resize(std::size_t{width} * height * 4);
    std::mt19937 rng(seed);
    // Each byte uses the low 8 bits of one draw, so the sequence depends on the seed and not on
    // the shape of the strip.
    for (auto& b : s.pixels) b = static_cast<std::uint8_t>(rng());
    return s;
}

TestStrip palette_strip(std::uint32_t width, std::uint32_t height,
                        const std::vector<std::array<std::uint8_t, 4>>& colours) {
    TestStrip s;
    s.width = width;
    s.height = height;
    s.pixels.resize(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // colours must not be empty, or this divides by zero. In row 0 the other terms vanish
            // and the index goes 0, 0, 0, 1, 1, 1; further down, every second row shifts it by 7
            // and x * y % 5 breaks up the runs. A small strip may not reach every colour.
            const std::size_t c = ((x / 3) + (y / 2) * 7 + (x * y) % 5) % colours.size();
            std::memcpy(s.pixels.data() + (std::size_t{y} * width + x) * 4, colours[c].data(), 4);
        }
    }
    return s;
}

Encoded encode_to_memory(const EncodeFn& encode, const EncoderInput& image) {
    VectorWriter sink;
    Encoded e{{}, {}};
    {
        // The inner scope ends the stream before the bytes are moved out of the sink it writes to.
        OutputStream out(sink);
        // The result kept is the encoder's own; that of the flush after it is dropped.
        e.result = encode(out, image);
        (void)out.flush();
    }
    e.bytes = std::move(sink.bytes());
    return e;
}

// The caller makes sure that at + 1 is inside b. The bytes 0x34, 0x12 give 0x1234.
std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    // Both halves are widened first: a 16-bit value would be promoted to int, and a high half of
    // 0x8000 or more would be shifted into its sign bit.
    return std::uint32_t{le16(b, at)} | std::uint32_t{le16(b, at + 2)} << 16;
}
// The first byte is the high one: 0x34, 0x12 give 0x3412.
std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

// ---- libjpeg ----

namespace {

struct JpegErrors {
    // Must stay the first member: libjpeg only knows a pointer to mgr, and jpeg_fail casts it back
    // to the whole struct.
    jpeg_error_mgr mgr;
    // Filled by setjmp at the start of each run_ function; valid only until that function returns.
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's error_exit, which must not return to its caller and by default ends the
// process. The message is formatted before the jump, while cinfo still describes the error; the
// jump then makes the run_ function return false.
void jpeg_fail(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

// Takes the place of the handler that prints warnings and traces to stderr. Data that libjpeg only
// warns about therefore decodes without a sign of it.
void jpeg_quiet(j_common_ptr, int) {}

// Kept free of objects with destructors: libjpeg reports errors by longjmp.
bool run_jpeg_decode(jpeg_decompress_struct* cinfo, JpegErrors* errors,
                     std::span<const std::uint8_t> file, JpegImage* img) {
    // A longjmp from jpeg_fail comes back here with a non-zero value. What has to outlive the jump
    // belongs to the caller and is reached through pointers, so the caller can still destroy
    // cinfo.
    if (setjmp(errors->jump)) return false;
    jpeg_mem_src(cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(cinfo, TRUE);
    img->width = cinfo->image_width;
    img->height = cinfo->image_height;
    img->components = cinfo->num_components;
    img->jfif = cinfo->saw_JFIF_marker;
    img->jfif_major = cinfo->JFIF_major_version;
    img->jfif_minor = cinfo->JFIF_minor_version;
    img->density_unit = cinfo->density_unit;
    img->x_density = cinfo->X_density;
    img->y_density = cinfo->Y_density;
    for (int i = 0; i < NUM_QUANT_TBLS; ++i) {
        // Stopping at the first empty slot keeps an index in quant_tables equal to the slot number
        // that component_quant refers to.
        if (cinfo->quant_tbl_ptrs[i] == nullptr) break;
        img->quant_tables.emplace_back(cinfo->quant_tbl_ptrs[i]->quantval,
                                       cinfo->quant_tbl_ptrs[i]->quantval + DCTSIZE2);
    }
    for (int c = 0; c < cinfo->num_components; ++c) {
        img->component_quant.push_back(cinfo->comp_info[c].quant_tbl_no);
        // A component sampled 2x2 is stored as 0x22, one sampled 1x1 as 0x11.
        img->sampling.push_back(cinfo->comp_info[c].h_samp_factor << 4 | cinfo->comp_info[c].v_samp_factor);
    }
    // These settings belong between jpeg_read_header, which fills in defaults, and
    // jpeg_start_decompress, which acts on them.
    cinfo->out_color_space = JCS_RGB;
    cinfo->dct_method = JDCT_ISLOW;
    jpeg_start_decompress(cinfo);
    img->rgb.resize(std::size_t{img->width} * img->height * 3);
    while (cinfo->output_scanline < cinfo->output_height) {
        // jpeg_read_scanlines advances output_scanline, which both ends the loop and places the
        // next row.
        JSAMPROW row = img->rgb.data() + std::size_t{cinfo->output_scanline} * img->width * 3;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

// Runs only the parameter setup. Compression is not started, so neither a destination nor an image
// size is needed.
bool run_reference_tables(jpeg_compress_struct* cinfo, JpegErrors* errors, JpegReferenceTables* t) {
    if (setjmp(errors->jump)) return false;
    cinfo->in_color_space = JCS_RGB;
    cinfo->input_components = 3;
    jpeg_set_defaults(cinfo);
    // TRUE limits the table entries to 255, as baseline JPEG requires.
    jpeg_set_quality(cinfo, 75, TRUE);
    t->luma_quant.assign(cinfo->quant_tbl_ptrs[0]->quantval, cinfo->quant_tbl_ptrs[0]->quantval + 64);
    t->chroma_quant.assign(cinfo->quant_tbl_ptrs[1]->quantval, cinfo->quant_tbl_ptrs[1]->quantval + 64);
    const JHUFF_TBL* tables[4] = {cinfo->dc_huff_tbl_ptrs[0], cinfo->ac_huff_tbl_ptrs[0],
                                  cinfo->dc_huff_tbl_ptrs[1], cinfo->ac_huff_tbl_ptrs[1]};
    for (const JHUFF_TBL* h : tables) {
        // bits[0] is unused; bits[1] to bits[16] count the codes of each length, and their sum is
        // the number of symbols in huffval. The standard DC luma table has 12 symbols and so gives
        // 16 + 12 = 28 bytes.
        std::vector<std::uint8_t> v(h->bits + 1, h->bits + 17);
        int n = 0;
        for (int i = 1; i <= 16; ++i) n += h->bits[i];
        v.insert(v.end(), h->huffval, h->huffval + n);
        t->huffman.push_back(std::move(v));
    }
    return true;
}

bool run_jpeg_encode(jpeg_compress_struct* cinfo, JpegErrors* errors, const TestStrip* strip,
                     const std::uint8_t* rgb, unsigned char** out, unsigned long* size) {
    if (setjmp(errors->jump)) return false;
    // With *out null, libjpeg allocates the buffer itself and grows it as needed; *out and *size
    // are final once jpeg_finish_compress has run.
    jpeg_mem_dest(cinfo, out, size);
    cinfo->image_width = strip->width;
    cinfo->image_height = strip->height;
    cinfo->in_color_space = JCS_RGB;
    cinfo->input_components = 3;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, 75, TRUE);
    // jpeg_set_defaults gives luma a factor of 2x2, which would halve the chroma resolution, so
    // the factors are set to 1 after it.
    for (int c = 0; c < 3; ++c) cinfo->comp_info[c].h_samp_factor = cinfo->comp_info[c].v_samp_factor = 1;
    cinfo->dct_method = JDCT_FLOAT;
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        // JSAMPROW is not const, but the compressor only reads its input rows.
        JSAMPROW row = const_cast<std::uint8_t*>(rgb) + std::size_t{cinfo->next_scanline} * strip->width * 3;
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

}  // namespace

std::vector<std::uint8_t> libjpeg_encode_444_q75(const TestStrip& strip) {
    std::vector<std::uint8_t> rgb;
    // Drops the alpha byte without blending, so a transparent pixel goes in with whatever RGB it
    // stores.
    for (std::size_t i = 0; i < strip.pixels.size(); i += 4) {
        rgb.insert(rgb.end(), strip.pixels.begin() + static_cast<long>(i), strip.pixels.begin() + static_cast<long>(i) + 3);
    }
    jpeg_compress_struct cinfo;
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = jpeg_fail;
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    std::vector<std::uint8_t> file;
    if (run_jpeg_encode(&cinfo, &errors, &strip, rgb.data(), &out, &size)) file.assign(out, out + size);
    jpeg_destroy_compress(&cinfo);
    // The buffer made for jpeg_mem_dest belongs to the caller and jpeg_destroy_compress does not
    // release it; file has its own copy by now.
    std::free(out);
    return file;
}

std::optional<JpegImage> decode_jpeg(std::span<const std::uint8_t> file, std::string* error) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = jpeg_fail;
    errors.mgr.emit_message = jpeg_quiet;
    errors.message[0] = 0;
    jpeg_create_decompress(&cinfo);
    JpegImage img;
    // img may be partly filled when this fails; it is then discarded and only the message goes
    // out.
    const bool ok = run_jpeg_decode(&cinfo, &errors, file, &img);
    jpeg_destroy_decompress(&cinfo);
    if (!ok) {
        if (error) *error = errors.message;
        return std::nullopt;
    }
    return img;
}

JpegReferenceTables libjpeg_quality75_tables() {
    jpeg_compress_struct cinfo;
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = jpeg_fail;
    jpeg_create_compress(&cinfo);
    JpegReferenceTables t;
    run_reference_tables(&cinfo, &errors, &t);
    jpeg_destroy_compress(&cinfo);
    return t;
}

// ---- giflib ----

namespace {

struct MemoryInput {
    std::span<const std::uint8_t> data;
    // Never beyond data.size(), as gif_read adds no more than what is left; its subtraction relies
    // on that.
    std::size_t pos = 0;
};

// At the end of the data it returns fewer bytes than asked, which giflib treats as a read error,
// so a truncated file fails in DGifOpen or DGifSlurp.
int gif_read(GifFileType* gif, GifByteType* buf, int n) {
    auto* in = static_cast<MemoryInput*>(gif->UserData);
    const std::size_t k = std::min(static_cast<std::size_t>(n), in->data.size() - in->pos);
    std::memcpy(buf, in->data.data() + in->pos, k);
    in->pos += k;
    return static_cast<int>(k);
}

}  // namespace

std::optional<GifImage> decode_gif(std::span<const std::uint8_t> file, std::string* error) {
    MemoryInput in{file, 0};
    int err = 0;
    // giflib keeps &in as UserData and reads through it later, so in has to live until the file is
    // closed.
    GifFileType* gif = DGifOpen(&in, gif_read, &err);
    if (gif == nullptr) {
        if (error) *error = GifErrorString(err);
        return std::nullopt;
    }
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
        // The error code is read before DGifCloseFile, which frees gif.
        if (error) *error = GifErrorString(gif->Error);
        DGifCloseFile(gif, &err);
        return std::nullopt;
    }
    GifImage img;
    img.screen_width = gif->SWidth;
    img.screen_height = gif->SHeight;
    img.image_count = gif->ImageCount;
    img.global_colours = gif->SColorMap ? gif->SColorMap->ColorCount : 0;
    const SavedImage& si = gif->SavedImages[0];
    GraphicsControlBlock gcb;
    // Without a graphics control block for the first image the three fields stay at -1. As pixel
    // indices run from 0 to 255, a transparent_index of -1 matches none of them.
    if (DGifSavedExtensionToGCB(gif, 0, &gcb) == GIF_OK) {
        img.transparent_index = gcb.TransparentColor;
        img.disposal = gcb.DisposalMode;
        img.delay = gcb.DelayTime;
    }
    // An image's own colour map takes precedence over the global one.
    const ColorMapObject* map = si.ImageDesc.ColorMap ? si.ImageDesc.ColorMap : gif->SColorMap;
    img.local_colours = si.ImageDesc.ColorMap ? si.ImageDesc.ColorMap->ColorCount : 0;
    // The size of the first image's rectangle, which can be smaller than the screen; the image is
    // not placed on the screen here.
    const std::size_t n = std::size_t(si.ImageDesc.Width) * std::size_t(si.ImageDesc.Height);
    img.indices.assign(si.RasterBits, si.RasterBits + n);
    img.rgba.resize(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
        const int index = img.indices[i];
        // An index beyond the map, or a file with no map at all, gives black instead of a read out
        // of range.
        const GifColorType c = map && index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
        img.rgba[i * 4] = c.Red;
        img.rgba[i * 4 + 1] = c.Green;
        img.rgba[i * 4 + 2] = c.Blue;
        img.rgba[i * 4 + 3] = index == img.transparent_index ? 0 : 255;
    }
    DGifCloseFile(gif, &err);
    return img;
}

// ---- libtiff ----

namespace {

struct TiffInput {
    std::span<const std::uint8_t> data;
    // May lie beyond the end, since tiff_seek sets it without a limit.
    toff_t pos = 0;
};

tsize_t tiff_read(thandle_t h, tdata_t buf, tsize_t n) {
    auto* in = static_cast<TiffInput*>(h);
    // Without this test a position beyond the end would make the subtraction below wrap to a huge
    // count.
    if (in->pos >= in->data.size()) return 0;
    const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), in->data.size() - in->pos);
    std::memcpy(buf, in->data.data() + in->pos, k);
    in->pos += k;
    return static_cast<tsize_t>(k);
}
tsize_t tiff_write(thandle_t, tdata_t, tsize_t) { return -1; }
// toff_t is unsigned, so a negative offset arrives wrapped and the addition wraps it back: -10
// from the end of 100 bytes gives 90.
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
    auto* in = static_cast<TiffInput*>(h);
    if (whence == SEEK_SET) in->pos = off;
    else if (whence == SEEK_CUR) in->pos += off;
    else in->pos = in->data.size() + off;
    return in->pos;
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<TiffInput*>(h)->data.size(); }
// Returning 0 tells libtiff that the data cannot be mapped, so it reads through tiff_read.
int tiff_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiff_unmap(thandle_t, tdata_t, toff_t) {}

}  // namespace

std::optional<TiffImage> decode_tiff(std::span<const std::uint8_t> file, std::string*) {
    // This setting is global to libtiff: warnings stay off for the rest of the process.
    TIFFSetWarningHandler(nullptr);
    TiffInput in{file, 0};
    // In the mode, r is for reading, m turns off memory mapping and c turns off strip chopping, so
    // that one large uncompressed strip is reported as the file has it and not split up.
    TIFF* tif = TIFFClientOpen("memory", "rmc", &in, tiff_read, tiff_write, tiff_seek, tiff_close,
                               tiff_size, tiff_map, tiff_unmap);
    if (tif == nullptr) return std::nullopt;
    TiffImage img;
    // TIFFGetField takes untyped variable arguments, so the fields of TiffImage must have the
    // exact width libtiff writes: 32 bits for the sizes, 16 for the rest.
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &img.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &img.height);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &img.rows_per_strip);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &img.samples);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &img.bits);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &img.photometric);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &img.compression);
    img.strips = TIFFNumberOfStrips(tif);
    for (std::uint32_t s = 0; s < img.strips; ++s) {
        const tmsize_t size = TIFFStripSize(tif);
        std::vector<std::uint8_t> buf(static_cast<std::size_t>(size));
        // Undoes the compression and returns the bytes written. size is that of a full strip: 10
        // rows at 4 per strip make strips of 4, 4 and 2 rows, and the last fills only half of buf,
        // so only got bytes are appended.
        const tmsize_t got = TIFFReadEncodedStrip(tif, s, buf.data(), size);
        if (got < 0) {
            TIFFClose(tif);
            return std::nullopt;
        }
        img.data.insert(img.data.end(), buf.begin(), buf.begin() + got);
    }
    TIFFClose(tif);
    return img;
}

}  // namespace vantrel::test

#include <sys/mman.h>

namespace vantrel::test {

// Anonymous pages read as zeros, and MAP_NORESERVE asks for no swap space to be set aside.
// PROT_READ makes any write fault. If mmap fails, as it does for a size of 0, base_ stays null
// while size_ keeps the request, so ok() has to be checked before span() is used.
VirtualPixels::VirtualPixels(std::size_t size) : size_(size) {
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) base_ = p;
}

// Copying is deleted, so each mapping has one owner and is unmapped once, with the size it was
// made with.
VirtualPixels::~VirtualPixels() {
    if (base_ != nullptr) ::munmap(base_, size_);
}

}  // namespace vantrel::test
