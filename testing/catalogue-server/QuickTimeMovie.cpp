#include "QuickTimeMovie.h"

#include "JpegImage.h"

#include <QList>

#include <initializer_list>

namespace ZarnTesting {

namespace {
// Big-endian fields, as every QuickTime atom holds them.
void put16(QByteArray& out, quint32 value)
{
    out.append(char(value >> 8 & 0xff)).append(char(value & 0xff));
}
void put32(QByteArray& out, quint32 value)
{
    put16(out, value >> 16);
    put16(out, value & 0xffff);
}
void putZeros(QByteArray& out, int count) { out.append(count, '\0'); }
// The unity transformation matrix of movie and track headers.
void putMatrix(QByteArray& out)
{
    for (const quint32 value : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u}) put32(out, value);
}
// A Pascal string padded to `width` bytes.
void putPascal(QByteArray& out, const QByteArray& text, int width)
{
    out.append(char(text.size())).append(text);
    putZeros(out, width - 1 - static_cast<int>(text.size()));
}

QByteArray atom(const char* type, const QByteArray& payload)
{
    QByteArray out;
    put32(out, static_cast<quint32>(8 + payload.size()));
    out.append(type, 4).append(payload);
    return out;
}

QByteArray atom(const char* type, std::initializer_list<QByteArray> children)
{
    QByteArray payload;
    for (const QByteArray& child : children) payload.append(child);
    return atom(type, payload);
}

QByteArray handler(const char* componentType, const char* subtype, const QByteArray& name)
{
    QByteArray p;
    putZeros(p, 4);  // version and flags
    p.append(componentType, 4).append(subtype, 4);
    putZeros(p, 12);  // manufacturer, flags, flags mask
    p.append(char(name.size())).append(name);
    return atom("hdlr", p);
}

QByteArray sampleDescription(QSize size)
{
    QByteArray entry;
    entry.append("jpeg", 4);
    putZeros(entry, 6);
    put16(entry, 1);       // data reference index
    putZeros(entry, 8);    // version, revision, vendor
    put32(entry, 0);       // temporal quality
    put32(entry, 0x200);   // spatial quality: normal
    put16(entry, static_cast<quint32>(size.width()));
    put16(entry, static_cast<quint32>(size.height()));
    put32(entry, 72u << 16);  // horizontal and vertical resolution
    put32(entry, 72u << 16);
    put32(entry, 0);       // data size
    put16(entry, 1);       // frames per sample
    putPascal(entry, "Photo - JPEG", 32);
    put16(entry, 24);      // depth
    put16(entry, 0xffff);  // no colour table
    QByteArray p;
    putZeros(p, 4);
    put32(p, 1);
    put32(p, static_cast<quint32>(4 + entry.size()));
    p.append(entry);
    return atom("stsd", p);
}
}  // namespace

QByteArray generateQuickTimeMovie(qint64 seed, QSize size, int frameCount, int framesPerSecond)
{
    const quint32 timeScale = 600;
    const quint32 frameDuration = timeScale / static_cast<quint32>(framesPerSecond);
    const quint32 duration = frameDuration * static_cast<quint32>(frameCount);

    QList<QByteArray> frames;
    QByteArray media;
    for (int i = 0; i < frameCount; ++i) {
        frames.push_back(generateJpeg(seed * frameCount + i, size));
        media.append(frames.back());
    }

    QByteArray ftypPayload;
    ftypPayload.append("qt  ", 4);
    put32(ftypPayload, 0x200);
    ftypPayload.append("qt  ", 4);
    const QByteArray ftyp = atom("ftyp", ftypPayload);
    const QByteArray mdat = atom("mdat", media);

    QByteArray mvhd;
    putZeros(mvhd, 12);  // version, flags, creation and modification times
    put32(mvhd, timeScale);
    put32(mvhd, duration);
    put32(mvhd, 0x00010000);  // rate 1.0
    put16(mvhd, 0x0100);      // volume 1.0
    putZeros(mvhd, 10);
    putMatrix(mvhd);
    putZeros(mvhd, 24);  // preview, poster, selection and current times
    put32(mvhd, 2);      // next track id

    QByteArray tkhd;
    put32(tkhd, 0x3);  // version 0; enabled, in the movie
    putZeros(tkhd, 8);
    put32(tkhd, 1);  // track id
    putZeros(tkhd, 4);
    put32(tkhd, duration);
    putZeros(tkhd, 16);  // reserved, layer, alternate group, volume, reserved
    putMatrix(tkhd);
    put32(tkhd, static_cast<quint32>(size.width()) << 16);
    put32(tkhd, static_cast<quint32>(size.height()) << 16);

    QByteArray mdhd;
    putZeros(mdhd, 12);
    put32(mdhd, timeScale);
    put32(mdhd, duration);
    put16(mdhd, 0);  // language
    put16(mdhd, 0);  // quality

    QByteArray vmhd;
    put32(vmhd, 0x1);
    put16(vmhd, 0x40);  // graphics mode: dither copy
    putZeros(vmhd, 6);

    QByteArray dref;
    putZeros(dref, 4);
    put32(dref, 1);
    QByteArray selfReference;
    put32(selfReference, 0x1);  // the media is in this file
    dref.append(atom("alis", selfReference));

    QByteArray stts, stsc, stsz, stco;
    putZeros(stts, 4);
    put32(stts, 1);
    put32(stts, static_cast<quint32>(frameCount));
    put32(stts, frameDuration);
    putZeros(stsc, 4);
    put32(stsc, 1);
    put32(stsc, 1);  // first chunk
    put32(stsc, static_cast<quint32>(frameCount));
    put32(stsc, 1);  // sample description
    putZeros(stsz, 4);
    put32(stsz, 0);  // sizes differ
    put32(stsz, static_cast<quint32>(frameCount));
    for (const QByteArray& frame : frames) put32(stsz, static_cast<quint32>(frame.size()));
    putZeros(stco, 4);
    put32(stco, 1);
    put32(stco, static_cast<quint32>(ftyp.size() + 8));  // all frames in one chunk, right after mdat's header

    const QByteArray moov = atom(
        "moov",
        {atom("mvhd", mvhd),
         atom("trak",
              {atom("tkhd", tkhd),
               atom("mdia",
                    {atom("mdhd", mdhd), handler("mhlr", "vide", "Video"),
                     atom("minf", {atom("vmhd", vmhd), handler("dhlr", "alis", "Data"), atom("dinf", {atom("dref", dref)}),
                                   atom("stbl", {sampleDescription(size), atom("stts", stts), atom("stsc", stsc),
                                                 atom("stsz", stsz), atom("stco", stco)})})})})});
    return ftyp + mdat + moov;
}

}  // namespace ZarnTesting
