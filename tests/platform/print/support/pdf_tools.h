// Reading a PDF back with the poppler tools (pdfinfo, pdftotext -bbox,
// pdftoppm, pdffonts) for the printing tests. Paths are passed quoted; they
// come from the tests' own temporary folders.
// Who may call: tests.
#pragma once

#include <QImage>
#include <QRegularExpression>
#include <QString>
#include <cstdio>
#include <string>
#include <vector>

namespace vellora::print::testing {

inline std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Standard output of a shell command.
inline std::string RunTool(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

struct TPdfWord {
  double XMin, YMin, XMax, YMax;  // points
  std::string Text;
};

// Words of page `page` (1-based) with their boxes.
inline std::vector<TPdfWord> PdfWords(const std::string& pdf, int page = 1) {
  const std::string page_arg = std::to_string(page);
  const QString html = QString::fromStdString(RunTool("pdftotext -bbox -f " + page_arg + " -l " +
                                                      page_arg + " " + Quoted(pdf) + " -"));
  static const QRegularExpression word(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
  std::vector<TPdfWord> words;
  for (auto it = word.globalMatch(html); it.hasNext();) {
    const auto m = it.next();
    QString text = m.captured(5);
    text.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"")
        .replace("&apos;", "'");
    words.push_back({m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                     m.captured(4).toDouble(), text.toStdString()});
  }
  return words;
}

// "Page size:" and "Pages:" lines of pdfinfo.
inline std::string PdfInfo(const std::string& pdf) { return RunTool("pdfinfo " + Quoted(pdf)); }

// Page `page` rendered at dpi.
inline QImage RenderPdf(const std::string& pdf, int dpi, int page = 1) {
  const std::string base = pdf + ".render";
  const std::string p = std::to_string(page);
  RunTool("pdftoppm -png -r " + std::to_string(dpi) + " -f " + p + " -l " + p +
          " -singlefile " + Quoted(pdf) + " " + Quoted(base));
  return QImage(QString::fromStdString(base + ".png"));
}

}  // namespace vellora::print::testing
