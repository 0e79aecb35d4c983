// A PDF file written as it is drawn, one page after the other: glyphs of embedded TrueType fonts
// placed one by one, and thin rules. What the long summaries need and no more, so that a page
// costs little more than its own text (Qt's writer spends most of a long summary compressing
// its page streams at a level it gives no way to change).
#pragma once

#include <QFile>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vk {

// Raised for glyphs of a font whose outlines are not TrueType, which the document cannot embed.
class EPdfFontNotEmbeddable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TPdfDocument {
 public:
  // Creates file for pages of width × height points. Raises std::runtime_error when the file
  // cannot be created.
  TPdfDocument(const std::filesystem::path& file, double width, double height);
  ~TPdfDocument();
  TPdfDocument(const TPdfDocument&) = delete;
  TPdfDocument& operator=(const TPdfDocument&) = delete;

  // Whether the font's glyphs are TrueType outlines, the only kind this writer embeds.
  static bool HasTrueTypeOutlines(const QRawFont& font);

  void SetInfo(std::string title, std::string creator);
  void NewPage();
  // The glyphs of font at its pixel size (one pixel a point), each at its baseline origin in
  // page points with y growing downwards from the top edge, as a painter gives them. Raises
  // EPdfFontNotEmbeddable for a font without TrueType outlines, having written nothing.
  void Glyphs(const QRawFont& font, const QList<quint32>& glyphs, const QList<QPointF>& positions);
  // A horizontal rule from x1 to x2 at y (from the top), drawn as the painter's default pen
  // draws it into a PDF.
  void Rule(double x1, double x2, double y);
  // Writes the fonts and the file's tables and closes it. Raises std::runtime_error when the
  // file could not be written.
  void Finish();

 private:
  struct TFont;

  int Reserve();
  void BeginObject(int number);
  void Write(std::string_view text);
  void EndPage();
  TFont& FontOf(const QRawFont& raw);
  void WriteStream(int number, const std::string& data, bool compress,
                   const std::string& extra = {});
  void WriteFont(TFont& font);
  // A glyph's step from the one before, into the page's drawing.
  void AppendStep(double v);

  QFile FFile;
  double FWidth, FHeight;
  std::string FTitle, FCreator;
  int64_t FOffset = 0;
  std::vector<int64_t> FObjects;  // by number - 1: where each object starts
  std::vector<int> FPages;
  std::string FContent;  // the current page's drawing
  bool FInPage = false;
  std::vector<std::unique_ptr<TFont>> FFonts;
  struct TStepText {
    double value = 0;
    uint8_t size = 0;
    char text[23] = {};
  };
  std::array<TStepText, 64> FSteps;  // the texts of steps written lately
};

}  // namespace vk
