#include "reports/ui/pdf_document.h"

#include <QByteArray>
#include <QChar>
#include <QDateTime>
#include <QFileDevice>
#include <QFont>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace vk {

namespace {

// Page streams are compressed for speed: at zlib's fastest level a long summary still shrinks
// to a tenth, and the file is written several times faster than at the default level.
constexpr int kPageCompression = 1;
// Fonts are written once per file, so they get the best compression.
constexpr int kFontCompression = 9;

// The tables a viewer needs to draw the glyphs of an embedded TrueType font.
constexpr const char* kFontTables[] = {"head", "hhea", "maxp", "loca", "glyf",
                                       "hmtx", "cvt ", "fpgm", "prep"};

uint16_t U16(const QByteArray& t, qsizetype at) {
  if (at + 2 > t.size()) return 0;
  return static_cast<uint16_t>((static_cast<uint8_t>(t[at]) << 8) |
                               static_cast<uint8_t>(t[at + 1]));
}
int16_t S16(const QByteArray& t, qsizetype at) {
  return static_cast<int16_t>(U16(t, at));
}
uint32_t U32(const QByteArray& t, qsizetype at) {
  return (uint32_t{U16(t, at)} << 16) | U16(t, at + 2);
}
void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v >> 16);
  Put16(out, v & 0xFFFF);
}

void AppendHex4(std::string& out, uint32_t v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const char digits[4] = {kDigits[(v >> 12) & 0xF], kDigits[(v >> 8) & 0xF],
                          kDigits[(v >> 4) & 0xF], kDigits[v & 0xF]};
  out.append(digits, 4);
}

std::string Hex4(uint32_t v) {
  std::string out;
  AppendHex4(out, v);
  return out;
}

// A text string of the file's information dictionary: UTF-16 with its byte order mark, in hex.
std::string PdfText(const std::string& utf8) {
  std::string out = "<FEFF";
  const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
  for (const QChar c : text) out += Hex4(c.unicode());
  return out + ">";
}

std::string Compressed(const std::string& data, int level) {
  const QByteArray packed =
      qCompress(reinterpret_cast<const uchar*>(data.data()), qsizetype(data.size()), level);
  // qCompress puts the length in front of the zlib stream; FlateDecode wants the stream alone.
  return packed.size() > 4 ? std::string(packed.constData() + 4, size_t(packed.size() - 4))
                           : std::string();
}

}  // namespace

// One face embedded in the file, with the glyphs the pages used.
struct TPdfDocument::TFont {
  QRawFont raw;
  std::string name;  // the resource name, /F0 ...
  int object = 0;    // the Type0 font the pages name
  std::vector<bool> used;
  QByteArray head, hhea, hmtx, maxp, loca, glyf;
  int unitsPerEm = 1000;

  uint32_t GlyphCount() const { return U16(maxp, 4); }
  bool LongLoca() const { return S16(head, 50) != 0; }
  uint32_t GlyphStart(uint32_t g) const {
    return LongLoca() ? U32(loca, g * 4) : U16(loca, g * 2) * 2u;
  }
  uint32_t Advance(uint32_t g) const {
    const uint32_t metrics = std::max<uint32_t>(U16(hhea, 34), 1);
    return U16(hmtx, qsizetype(std::min(g, metrics - 1)) * 4);
  }
  double Scaled(double units) const { return units * 1000.0 / unitsPerEm; }
  // The glyph's width as the file gives it (thousandths of the em, rounded); marks it used.
  int Width(uint32_t g) {
    if (g >= widths.size()) return 0;
    if (widths[g] < 0) {
      widths[g] = static_cast<int>(std::lround(Scaled(Advance(g))));
      Use(g);
    }
    return widths[g];
  }
  std::vector<int> widths;  // -1 until asked for
  // The glyphs a composite glyph is made of are used as well.
  void Use(uint32_t g);
  std::string FontFile() const;
  std::string Widths() const;
  std::string ToUnicode() const;
};

void TPdfDocument::TFont::Use(uint32_t g) {
  if (g >= used.size() || used[g]) return;
  used[g] = true;
  const uint32_t start = GlyphStart(g);
  if (GlyphStart(g + 1) <= start || S16(glyf, start) >= 0) return;
  // Composite: flags, glyph index, arguments and a transformation for each component.
  constexpr uint16_t kWords = 0x1, kScale = 0x8, kMore = 0x20, kXYScale = 0x40, kTwoByTwo = 0x80;
  qsizetype at = qsizetype(start) + 10;
  for (uint16_t flags = kMore; flags & kMore;) {
    flags = U16(glyf, at);
    Use(U16(glyf, at + 2));
    at += 4 + ((flags & kWords) ? 4 : 2);
    at += (flags & kScale) ? 2 : (flags & kXYScale) ? 4 : (flags & kTwoByTwo) ? 8 : 0;
    if (at >= glyf.size()) break;
  }
}

std::string TPdfDocument::TFont::FontFile() const {
  // The used glyphs keep their numbers; every other glyph is left empty.
  std::string newGlyf, newLoca;
  for (uint32_t g = 0; g < GlyphCount(); ++g) {
    Put32(newLoca, uint32_t(newGlyf.size()));
    if (!used[g]) continue;
    const uint32_t start = GlyphStart(g), end = GlyphStart(g + 1);
    if (end > start && end <= uint32_t(glyf.size()))
      newGlyf.append(glyf.constData() + start, end - start);
    while (newGlyf.size() % 4) newGlyf += '\0';
  }
  Put32(newLoca, uint32_t(newGlyf.size()));
  QByteArray newHead = head;
  if (newHead.size() >= 52) {
    newHead[50] = 0;
    newHead[51] = 1;  // long offsets in loca
  }

  std::vector<std::pair<std::string, std::string>> tables;
  for (const char* tag : kFontTables) {
    const std::string_view name(tag);
    std::string data;
    if (name == "glyf") {
      data = newGlyf;
    } else if (name == "loca") {
      data = newLoca;
    } else if (name == "head") {
      data.assign(newHead.constData(), size_t(newHead.size()));
    } else {
      const QByteArray t = raw.fontTable(tag);
      if (t.isEmpty()) continue;
      data.assign(t.constData(), size_t(t.size()));
    }
    tables.emplace_back(std::string(name), std::move(data));
  }
  std::sort(tables.begin(), tables.end());
  const auto count = uint32_t(tables.size());
  uint32_t power = 1, log2 = 0;
  while (power * 2 <= count) power *= 2, ++log2;
  std::string out;
  Put32(out, 0x00010000);
  Put16(out, count);
  Put16(out, power * 16);
  Put16(out, log2);
  Put16(out, count * 16 - power * 16);
  uint32_t offset = 12 + 16 * count;
  for (auto& [tag, data] : tables) {
    uint32_t sum = 0;
    std::string padded = data;
    while (padded.size() % 4) padded += '\0';
    for (size_t i = 0; i < padded.size(); i += 4)
      sum += (uint32_t(uint8_t(padded[i])) << 24) | (uint32_t(uint8_t(padded[i + 1])) << 16) |
             (uint32_t(uint8_t(padded[i + 2])) << 8) | uint8_t(padded[i + 3]);
    out += tag;
    Put32(out, sum);
    Put32(out, offset);
    Put32(out, uint32_t(data.size()));
    offset += uint32_t(padded.size());
    data = std::move(padded);
  }
  for (const auto& table : tables) out += table.second;
  return out;
}

std::string TPdfDocument::TFont::Widths() const {
  // Each used glyph's advance in thousandths of the em, rounded as readers expect it.
  std::string out = "[";
  for (uint32_t g = 0; g < used.size(); ++g) {
    if (!used[g]) continue;
    out += std::to_string(g) + " [" + std::to_string(std::lround(Scaled(Advance(g)))) + "] ";
  }
  return out + "]";
}

std::string TPdfDocument::TFont::ToUnicode() const {
  // Each glyph stands for the lowest character the font draws with it.
  std::vector<QChar> chars;
  chars.reserve(0x10000);
  for (uint32_t c = 0; c < 0x10000; ++c)
    chars.push_back(QChar(char16_t(c >= 0xD800 && c < 0xE000 ? 0 : c)));
  std::vector<quint32> glyphs(chars.size());
  int produced = int(glyphs.size());
  raw.glyphIndexesForChars(chars.data(), int(chars.size()), glyphs.data(), &produced);
  std::vector<uint32_t> character(used.size(), 0);
  for (uint32_t c = 1; c < uint32_t(produced); ++c) {
    const quint32 g = glyphs[c];
    if (g != 0 && g < character.size() && character[g] == 0) character[g] = c;
  }
  std::vector<std::string> entries;
  for (uint32_t g = 0; g < used.size(); ++g)
    if (used[g] && character[g] != 0)
      entries.push_back("<" + Hex4(g) + "> <" + Hex4(character[g]) + ">\n");
  std::string out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  for (size_t i = 0; i < entries.size(); i += 100) {
    const size_t n = std::min<size_t>(100, entries.size() - i);
    out += std::to_string(n) + " beginbfchar\n";
    for (size_t k = i; k < i + n; ++k) out += entries[k];
    out += "endbfchar\n";
  }
  return out + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

// ---------------------------------------------------------------------------------------------

namespace {

// The catalog, the page tree and the shared resources have the first numbers.
constexpr int kCatalog = 1, kPageTree = 2, kResources = 3, kInfo = 4;

// A number with nine significant digits, the last ones cut off rather than rounded: as
// painters write them into PDF files, so that readers work out the very same places and boxes.
// Positions are multiples of 1/64 point and come out exact.
void AppendNumber(std::string& out, double v) {
  if (v == 0 || std::isnan(v)) {
    out += '0';
    return;
  }
  char buf[32];
  char* p = buf;
  if (v < 0) {
    *p++ = '-';
    v = -v;
  }
  auto whole = static_cast<unsigned int>(v);
  int fraction = static_cast<int>((v - whole) * 1000000000);
  if (fraction == 1000000000) {
    ++whole;
    fraction = 0;
  }
  // Nine digits in all: each digit of the whole part takes one from the fraction.
  int decimals = 9;
  if (whole == 0) {
    *p++ = '0';
  } else {
    char digits[12];
    int n = 0;
    for (; whole; whole /= 10) digits[n++] = static_cast<char>('0' + whole % 10);
    while (n) {
      *p++ = digits[--n];
      --decimals;
      fraction /= 10;
    }
  }
  if (fraction != 0 && decimals > 0) {
    *p++ = '.';
    for (int i = decimals - 1; i >= 0; --i, fraction /= 10)
      p[i] = static_cast<char>('0' + fraction % 10);
    p += decimals;
    // Trailing zeros add nothing to the value a reader takes.
    while (p[-1] == '0') --p;
  }
  out.append(buf, p);
}

}  // namespace

TPdfDocument::TPdfDocument(const std::filesystem::path& file, double width, double height)
    : FWidth(width), FHeight(height) {
  const std::u8string name = file.u8string();
  FFile.setFileName(
      QString::fromUtf8(reinterpret_cast<const char*>(name.data()), qsizetype(name.size())));
  if (!FFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw std::runtime_error("cannot create file " + file.string());
  for (int i = 0; i < kInfo; ++i) Reserve();
  Write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

TPdfDocument::~TPdfDocument() = default;

void TPdfDocument::SetInfo(std::string title, std::string creator) {
  FTitle = std::move(title);
  FCreator = std::move(creator);
}

int TPdfDocument::Reserve() {
  FObjects.push_back(-1);
  return int(FObjects.size());
}

void TPdfDocument::BeginObject(int number) {
  FObjects[size_t(number - 1)] = FOffset;
  Write(std::to_string(number) + " 0 obj\n");
}

void TPdfDocument::Write(std::string_view text) {
  if (FFile.write(text.data(), qint64(text.size())) != qint64(text.size()))
    throw std::runtime_error("cannot write the PDF file");
  FOffset += int64_t(text.size());
}

void TPdfDocument::WriteStream(int number, const std::string& data, bool compress,
                               const std::string& extra) {
  BeginObject(number);
  const std::string packed = compress ? Compressed(data, kPageCompression) : std::string();
  const std::string& body = compress ? packed : data;
  Write("<< /Length " + std::to_string(body.size()) + (compress ? " /Filter /FlateDecode" : "") +
        extra + " >>\nstream\n");
  Write(body);
  Write("\nendstream\nendobj\n");
}

void TPdfDocument::NewPage() {
  EndPage();
  FInPage = true;
  FContent.clear();
}

void TPdfDocument::EndPage() {
  if (!FInPage) return;
  FInPage = false;
  const int content = Reserve();
  WriteStream(content, FContent, true);
  const int page = Reserve();
  BeginObject(page);
  std::string dict = "<< /Type /Page /Parent 2 0 R /Resources 3 0 R /MediaBox [0 0 ";
  AppendNumber(dict, FWidth);
  dict += ' ';
  AppendNumber(dict, FHeight);
  dict += "] /Contents " + std::to_string(content) + " 0 R >>\nendobj\n";
  Write(dict);
  FPages.push_back(page);
}

bool TPdfDocument::HasTrueTypeOutlines(const QRawFont& font) {
  return !font.fontTable("glyf").isEmpty() && !font.fontTable("loca").isEmpty() &&
         !font.fontTable("head").isEmpty() && !font.fontTable("hmtx").isEmpty();
}

TPdfDocument::TFont& TPdfDocument::FontOf(const QRawFont& raw) {
  for (auto& font : FFonts)
    if (font->raw == raw) return *font;
  for (auto& font : FFonts)
    if (font->raw.familyName() == raw.familyName() && font->raw.styleName() == raw.styleName() &&
        font->raw.weight() == raw.weight())
      return *font;
  if (!HasTrueTypeOutlines(raw))
    throw EPdfFontNotEmbeddable("the font " + raw.familyName().toStdString() +
                                " has no TrueType outlines to embed");
  auto font = std::make_unique<TFont>();
  font->raw = raw;
  font->name = "/F" + std::to_string(FFonts.size());
  font->object = Reserve();
  font->head = raw.fontTable("head");
  font->hhea = raw.fontTable("hhea");
  font->hmtx = raw.fontTable("hmtx");
  font->maxp = raw.fontTable("maxp");
  font->loca = raw.fontTable("loca");
  font->glyf = raw.fontTable("glyf");
  font->unitsPerEm = std::max<int>(U16(font->head, 18), 16);
  font->used.assign(font->GlyphCount() + 1, false);
  font->widths.assign(font->GlyphCount() + 1, -1);
  font->Use(0);
  FFonts.push_back(std::move(font));
  return *FFonts.back();
}

void TPdfDocument::Glyphs(const QRawFont& raw, const QList<quint32>& glyphs,
                          const QList<QPointF>& positions) {
  if (glyphs.isEmpty() || glyphs.size() != positions.size()) return;
  TFont& font = FontOf(raw);
  std::string& out = FContent;
  out += "BT\n";
  out += font.name;
  out += ' ';
  AppendNumber(out, raw.pixelSize());
  out += " Tf\n";
  // A glyph that follows the one before on its line joins it in one string, with the difference
  // between the step a reader takes from the widths and the step wanted, in thousandths of the
  // em. Where that difference has no short exact decimal (sizes that do not divide 1000 into
  // 1/64 steps) the glyph is moved on its own, as painters write every glyph. Either way a
  // reader works out exactly the places the glyphs were given.
  const double size = raw.pixelSize();
  double lineX = 0, lineY = 0, lastX = 0, lastY = 0;
  int lastWidth = 0;
  bool open = false;
  for (qsizetype i = 0; i < glyphs.size(); ++i) {
    const double x = positions[i].x(), y = FHeight - positions[i].y();
    const quint32 glyph = glyphs[i];
    bool joined = false;
    if (open && y == lastY) {
      const double shift = lastWidth - (x - lastX) * 1000 / size;
      const double millionths = shift * 1000000;
      if (std::abs(shift) < 1000 && std::nearbyint(millionths) == millionths) {
        if (shift != 0) {
          out += '>';
          AppendStep(shift);
          out += '<';
        }
        joined = true;
      }
    }
    if (!joined) {
      if (open) out += ">]TJ\n";
      AppendStep(x - lineX);
      out += ' ';
      AppendStep(y - lineY);
      out += " Td[<";
      lineX = x;
      lineY = y;
      open = true;
    }
    AppendHex4(out, glyph);
    lastX = x;
    lastY = y;
    lastWidth = font.Width(glyph);
  }
  if (open) out += ">]TJ\n";
  out += "ET\n";
}

void TPdfDocument::AppendStep(double v) {
  // The same few steps (a digit's advance, the gap to the next column) come again and again.
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  // Steps are multiples of 1/64, so the low bits are all zero: the high bits of a product
  // spread them.
  TStepText& known = FSteps[(bits * 0x9E3779B97F4A7C15ull) >> 58];
  if (known.size == 0 || known.value != v) {
    std::string text;
    AppendNumber(text, v);
    known.value = v;
    known.size = static_cast<uint8_t>(std::min(text.size(), sizeof known.text));
    std::memcpy(known.text, text.data(), known.size);
  }
  FContent.append(known.text, known.size);
}

void TPdfDocument::Rule(double x1, double x2, double y) {
  // A painter's default pen draws into a PDF as a filled band a tenth of a point wide, its
  // square caps reaching half of that past each end, outlined from the top edge down. The same
  // outline at the same numbers: a reader fits a band that thin to whole pixels, and the least
  // difference may move it by one.
  constexpr double kHalf = 0.05;
  const double top = y - kHalf, bottom = y + kHalf;
  const std::pair<double, double> outline[] = {
      {x1, top},    {x2, top},    {x2 + kHalf, top},    {x2 + kHalf, bottom},
      {x2, bottom}, {x1, bottom}, {x1 - kHalf, bottom}, {x1 - kHalf, top},
      {x1, top}};
  std::string& out = FContent;
  out += "q 1 0 0 -1 0 ";
  AppendNumber(out, FHeight);
  out += " cm\n";
  for (size_t i = 0; i < std::size(outline); ++i) {
    AppendNumber(out, outline[i].first);
    out += ' ';
    AppendNumber(out, outline[i].second);
    out += i == 0 ? " m\n" : " l\n";
  }
  out += "h f Q\n";
}

void TPdfDocument::WriteFont(TFont& font) {
  const int descendant = Reserve(), descriptor = Reserve(), file = Reserve(), map = Reserve();
  QByteArray family = font.raw.familyName().toLatin1().replace(' ', "");
  if (font.raw.weight() >= QFont::Bold) family += "-Bold";
  // Six capitals and a plus mark a font that holds only some of its glyphs.
  const std::string name =
      "VKSUB" + std::string(1, char('A' + font.object % 26)) + "+" + family.toStdString();

  BeginObject(font.object);
  Write("<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
        " /Encoding /Identity-H /DescendantFonts [" + std::to_string(descendant) +
        " 0 R] /ToUnicode " + std::to_string(map) + " 0 R >>\nendobj\n");

  BeginObject(descendant);
  Write("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
        " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
        "/FontDescriptor " +
        std::to_string(descriptor) + " 0 R /CIDToGIDMap /Identity /W " + font.Widths() +
        " >>\nendobj\n");

  std::string dict = "<< /Type /FontDescriptor /FontName /" + name + " /Flags 4 /FontBBox [";
  for (const qsizetype at : {36, 38, 40, 42}) {
    AppendNumber(dict, font.Scaled(S16(font.head, at)));
    dict += ' ';
  }
  dict += "] /ItalicAngle 0 /Ascent ";
  AppendNumber(dict, font.Scaled(S16(font.hhea, 4)));
  dict += " /Descent ";
  AppendNumber(dict, font.Scaled(S16(font.hhea, 6)));
  dict += " /CapHeight ";
  AppendNumber(dict, font.Scaled(S16(font.hhea, 4)));
  dict += " /StemV 80 /FontFile2 " + std::to_string(file) + " 0 R >>\nendobj\n";
  BeginObject(descriptor);
  Write(dict);

  const std::string fontFile = font.FontFile();
  const std::string packed = Compressed(fontFile, kFontCompression);
  BeginObject(file);
  Write("<< /Length " + std::to_string(packed.size()) + " /Length1 " +
        std::to_string(fontFile.size()) + " /Filter /FlateDecode >>\nstream\n");
  Write(packed);
  Write("\nendstream\nendobj\n");
  WriteStream(map, font.ToUnicode(), true);
}

void TPdfDocument::Finish() {
  EndPage();
  for (auto& font : FFonts) WriteFont(*font);

  BeginObject(kResources);
  std::string resources = "<< /Font << ";
  for (const auto& font : FFonts)
    resources += font->name + " " + std::to_string(font->object) + " 0 R ";
  Write(resources + ">> >>\nendobj\n");

  BeginObject(kPageTree);
  Write("<< /Type /Pages /Count " + std::to_string(FPages.size()) + " /Kids [");
  std::string kids;
  for (const int page : FPages) {
    kids += std::to_string(page) + " 0 R ";
    if (kids.size() > 4096) Write(std::exchange(kids, {}));
  }
  Write(kids + "] >>\nendobj\n");

  BeginObject(kCatalog);
  Write("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");

  BeginObject(kInfo);
  const std::string date =
      QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss")).toStdString();
  Write("<< /Title " + PdfText(FTitle) + " /Creator " + PdfText(FCreator) +
        " /CreationDate (D:" + date + "Z) >>\nendobj\n");

  const int64_t xref = FOffset;
  std::string table = "xref\n0 " + std::to_string(FObjects.size() + 1) + "\n0000000000 65535 f \n";
  for (const int64_t at : FObjects) {
    std::string offset = std::to_string(std::max<int64_t>(at, 0));
    table += std::string(offset.size() < 10 ? 10 - offset.size() : 0, '0') + offset + " 00000 n \n";
    if (table.size() > 65536) Write(std::exchange(table, {}));
  }
  Write(table);
  Write("trailer\n<< /Size " + std::to_string(FObjects.size() + 1) +
        " /Root 1 0 R /Info 4 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
  if (!FFile.flush()) throw std::runtime_error("cannot write the PDF file");
  FFile.close();
  if (FFile.error() != QFileDevice::NoError) throw std::runtime_error("cannot write the PDF file");
}

}  // namespace vk
