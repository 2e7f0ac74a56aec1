// Small documents made by the tests themselves: a one-page PDF, a DOCX container (libzip) with or without
// its body part, and the file that holds them.
#pragma once

#include <zip.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tessaron::testing_support {

inline std::string sample_pdf(const std::string& text = "Hello") {
  return "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
         "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
         "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >> endobj\n% " +
         text + "\ntrailer << /Root 1 0 R >>\n%%EOF\n";
}

// A ZIP archive written at the path with the entries (name, contents).
inline void write_zip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open failed");
  for (const auto& [name, contents] : entries) {
    zip_source_t* source = zip_source_buffer(archive, contents.data(), contents.size(), 0);
    if (source == nullptr || zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
      throw std::runtime_error("zip_file_add failed");
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The bytes of a DOCX container at the path (kept there too), with or without word/document.xml.
inline std::string sample_docx(const std::string& path, bool with_body = true) {
  std::vector<std::pair<std::string, std::string>> entries = {
      {"[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"}};
  if (with_body) entries.push_back({"word/document.xml", "<?xml version=\"1.0\"?><w:document/>"});
  write_zip(path, entries);
  return read_file(path);
}

}  // namespace tessaron::testing_support
