#pragma once
#include <cstdint>

// A four-character code as read with ReadU32LE: the first character of the file in the low byte.
using FourCC = uint32_t;

constexpr FourCC MakeFourCC(const char (&s)[5]) {
    return static_cast<FourCC>(static_cast<uint8_t>(s[0])) | (static_cast<FourCC>(static_cast<uint8_t>(s[1])) << 8) |
           (static_cast<FourCC>(static_cast<uint8_t>(s[2])) << 16) |
           (static_cast<FourCC>(static_cast<uint8_t>(s[3])) << 24);
}

// Every code the parser and the protection report compare with, named by its four letters. A space or sign that cannot
// stand in a name becomes `_`; the 0xA9 sign that opens the user-data text items becomes `c`.
namespace fourcc {
// Top level.
constexpr FourCC ftyp = MakeFourCC("ftyp");
constexpr FourCC moov = MakeFourCC("moov");
constexpr FourCC moof = MakeFourCC("moof");
constexpr FourCC mdat = MakeFourCC("mdat");
constexpr FourCC wide = MakeFourCC("wide");
constexpr FourCC free_ = MakeFourCC("free");
constexpr FourCC skip = MakeFourCC("skip");
constexpr FourCC pnot = MakeFourCC("pnot");

// Brands.
constexpr FourCC isom = MakeFourCC("isom");
constexpr FourCC mp41 = MakeFourCC("mp41");
constexpr FourCC mp42 = MakeFourCC("mp42");
constexpr FourCC qt__ = MakeFourCC("qt  ");
constexpr FourCC _3gp4 = MakeFourCC("3gp4");
constexpr FourCC MSNV = MakeFourCC("MSNV");
constexpr FourCC _3g2a = MakeFourCC("3g2a");

// The movie and its extends box.
constexpr FourCC mvhd = MakeFourCC("mvhd");
constexpr FourCC trak = MakeFourCC("trak");
constexpr FourCC udta = MakeFourCC("udta");
constexpr FourCC cmov = MakeFourCC("cmov");
constexpr FourCC dcom = MakeFourCC("dcom");
constexpr FourCC zlib = MakeFourCC("zlib");
constexpr FourCC cmvd = MakeFourCC("cmvd");
constexpr FourCC mvex = MakeFourCC("mvex");
constexpr FourCC mehd = MakeFourCC("mehd");
constexpr FourCC trex = MakeFourCC("trex");

// A track and its media.
constexpr FourCC tkhd = MakeFourCC("tkhd");
constexpr FourCC edts = MakeFourCC("edts");
constexpr FourCC tref = MakeFourCC("tref");
constexpr FourCC mdia = MakeFourCC("mdia");
constexpr FourCC mdhd = MakeFourCC("mdhd");
constexpr FourCC hdlr = MakeFourCC("hdlr");
constexpr FourCC minf = MakeFourCC("minf");
constexpr FourCC vmhd = MakeFourCC("vmhd");
constexpr FourCC smhd = MakeFourCC("smhd");
constexpr FourCC dinf = MakeFourCC("dinf");

// Handler types.
constexpr FourCC vide = MakeFourCC("vide");
constexpr FourCC soun = MakeFourCC("soun");
constexpr FourCC hint = MakeFourCC("hint");
constexpr FourCC MPEG = MakeFourCC("MPEG");

// The sample table.
constexpr FourCC stbl = MakeFourCC("stbl");
constexpr FourCC stsd = MakeFourCC("stsd");
constexpr FourCC stts = MakeFourCC("stts");
constexpr FourCC stsc = MakeFourCC("stsc");
constexpr FourCC stsz = MakeFourCC("stsz");
constexpr FourCC stco = MakeFourCC("stco");
constexpr FourCC co64 = MakeFourCC("co64");
constexpr FourCC stss = MakeFourCC("stss");

// Children of sample entries.
constexpr FourCC avcC = MakeFourCC("avcC");
constexpr FourCC esds = MakeFourCC("esds");
constexpr FourCC SMI_ = MakeFourCC("SMI ");
constexpr FourCC wave = MakeFourCC("wave");
constexpr FourCC chan = MakeFourCC("chan");
constexpr FourCC alac = MakeFourCC("alac");
constexpr FourCC frma = MakeFourCC("frma");
constexpr FourCC enda = MakeFourCC("enda");

// Coding names.
constexpr FourCC drms = MakeFourCC("drms");
constexpr FourCC samr = MakeFourCC("samr");
constexpr FourCC sawb = MakeFourCC("sawb");
constexpr FourCC ima4 = MakeFourCC("ima4");
constexpr FourCC twos = MakeFourCC("twos");
constexpr FourCC sowt = MakeFourCC("sowt");
constexpr FourCC in24 = MakeFourCC("in24");
constexpr FourCC in32 = MakeFourCC("in32");
constexpr FourCC _42ni = MakeFourCC("42ni");  // in24, little-endian
constexpr FourCC _23ni = MakeFourCC("23ni");  // in32, little-endian
constexpr FourCC QDM2 = MakeFourCC("QDM2");
constexpr FourCC MP1V = MakeFourCC("MP1V");
constexpr FourCC MP2V = MakeFourCC("MP2V");
constexpr FourCC MP3_ = MakeFourCC("MP3 ");
constexpr FourCC raw_ = MakeFourCC("raw ");
constexpr FourCC lpcm = MakeFourCC("lpcm");
constexpr FourCC ulaw = MakeFourCC("ulaw");
constexpr FourCC alaw = MakeFourCC("alaw");
constexpr FourCC dvca = MakeFourCC("dvca");
constexpr FourCC vdva = MakeFourCC("vdva");
constexpr FourCC mp4a = MakeFourCC("mp4a");
constexpr FourCC ac_3 = MakeFourCC("ac-3");

// Fragments.
constexpr FourCC mfhd = MakeFourCC("mfhd");
constexpr FourCC traf = MakeFourCC("traf");
constexpr FourCC tfhd = MakeFourCC("tfhd");
constexpr FourCC trun = MakeFourCC("trun");

// Protection: the protected formats, the protection-info box and its children, the key system
// and sample encryption boxes, the store's scheme information, and the schemes.
constexpr FourCC encv = MakeFourCC("encv");
constexpr FourCC enca = MakeFourCC("enca");
constexpr FourCC enct = MakeFourCC("enct");
constexpr FourCC encs = MakeFourCC("encs");
constexpr FourCC encm = MakeFourCC("encm");
constexpr FourCC drmi = MakeFourCC("drmi");
constexpr FourCC p608 = MakeFourCC("p608");
constexpr FourCC sinf = MakeFourCC("sinf");
constexpr FourCC schm = MakeFourCC("schm");
constexpr FourCC schi = MakeFourCC("schi");
constexpr FourCC tenc = MakeFourCC("tenc");
constexpr FourCC uuid = MakeFourCC("uuid");
constexpr FourCC pssh = MakeFourCC("pssh");
constexpr FourCC senc = MakeFourCC("senc");
constexpr FourCC senC = MakeFourCC("senC");
constexpr FourCC saiz = MakeFourCC("saiz");
constexpr FourCC saio = MakeFourCC("saio");
constexpr FourCC sgpd = MakeFourCC("sgpd");
constexpr FourCC seig = MakeFourCC("seig");
constexpr FourCC key_ = MakeFourCC("key ");
constexpr FourCC user = MakeFourCC("user");
constexpr FourCC name = MakeFourCC("name");
constexpr FourCC priv = MakeFourCC("priv");
constexpr FourCC righ = MakeFourCC("righ");
constexpr FourCC iviv = MakeFourCC("iviv");
constexpr FourCC itun = MakeFourCC("itun");
constexpr FourCC cenc = MakeFourCC("cenc");
constexpr FourCC cbc1 = MakeFourCC("cbc1");
constexpr FourCC cens = MakeFourCC("cens");
constexpr FourCC cbcs = MakeFourCC("cbcs");
constexpr FourCC piff = MakeFourCC("piff");
// Object descriptors: the initial one and the handler of their stream.
constexpr FourCC iods = MakeFourCC("iods");
constexpr FourCC odsm = MakeFourCC("odsm");

// User data.
constexpr FourCC meta = MakeFourCC("meta");
constexpr FourCC ilst = MakeFourCC("ilst");
constexpr FourCC data = MakeFourCC("data");
// The text item types start with the byte 0xA9, written \251: an octal escape ends after three
// digits, where a hex one would take in the letters that follow.
constexpr FourCC cART = MakeFourCC("\251ART");
constexpr FourCC caut = MakeFourCC("\251aut");
constexpr FourCC cnam = MakeFourCC("\251nam");
constexpr FourCC ctrk = MakeFourCC("\251trk");
constexpr FourCC calb = MakeFourCC("\251alb");
constexpr FourCC cday = MakeFourCC("\251day");
constexpr FourCC cgen = MakeFourCC("\251gen");
}  // namespace fourcc
