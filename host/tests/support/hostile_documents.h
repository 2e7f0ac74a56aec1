// Small hostile documents written at test time, as an attacker would make them, without ever holding what
// they expand to: a DOCX whose one entry inflates from a few hundred kilobytes to hundreds of megabytes
// (streamed through zlib, optionally with the archive's sizes lying about it), and a PDF whose page tree
// repeats shared nodes so that a file of about a kilobyte has as many pages as asked.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/pdf_writer.h"

namespace tessaron::testing_support {

namespace hostile_detail {

inline void put_le(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

}  // namespace hostile_detail

// The stream of an entry's inflated bytes: `next` answers the next piece, empty at the end.
using PieceSource = std::function<std::string_view()>;

// A piece source of `count` repeats of `piece`, between `head` and `tail`.
inline PieceSource repeated(std::string head, std::string piece, std::uint64_t count, std::string tail) {
  struct State {
    std::string head, block, tail;
    std::uint64_t left;
    int stage = 0;
  };
  auto state = std::make_shared<State>();
  state->head = std::move(head);
  state->tail = std::move(tail);
  // Pieces in blocks of about 64 KiB, so that zlib is fed in few calls.
  const std::uint64_t per_block = std::max<std::uint64_t>(1, 65536 / std::max<std::size_t>(1, piece.size()));
  for (std::uint64_t i = 0; i < per_block; ++i) state->block += piece;
  state->left = count;
  const std::uint64_t piece_size = piece.size();
  return [state, per_block, piece_size]() -> std::string_view {
    if (state->stage == 0) {
      state->stage = 1;
      if (!state->head.empty()) return state->head;
    }
    if (state->stage == 1) {
      if (state->left > 0) {
        const std::uint64_t n = std::min(state->left, per_block);
        state->left -= n;
        return std::string_view(state->block).substr(0, n * piece_size);
      }
      state->stage = 2;
      if (!state->tail.empty()) return state->tail;
    }
    return {};
  };
}

// A ZIP archive with the one deflated entry `name`. `declared_size`, when given, is the inflated size
// that the local header and the central directory claim instead of the true one.
inline void write_deflated_zip(const std::string& path, const std::string& name, const PieceSource& source,
                               std::optional<std::uint64_t> declared_size = std::nullopt) {
  using hostile_detail::put_le;
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  std::string compressed;
  std::vector<unsigned char> out(1 << 16);
  std::uint64_t size = 0;
  uLong crc = crc32(0, nullptr, 0);
  const auto pump = [&](int flush) {
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      compressed.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  for (std::string_view piece = source(); !piece.empty(); piece = source()) {
    crc = crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size()));
    size += piece.size();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    z.avail_in = static_cast<uInt>(piece.size());
    pump(Z_NO_FLUSH);
  }
  pump(Z_FINISH);
  deflateEnd(&z);
  const std::uint64_t claimed = declared_size.value_or(size);
  if (claimed > 0xffffffffULL || compressed.size() > 0xffffffffULL) throw std::runtime_error("entry too large");

  const auto common = [&](std::string& out_header) {
    put_le(out_header, 20, 2);      // version needed
    put_le(out_header, 0, 2);       // flags
    put_le(out_header, 8, 2);       // deflated
    put_le(out_header, 0, 2);       // time
    put_le(out_header, 0x21, 2);    // 1980-01-01
    put_le(out_header, crc, 4);
    put_le(out_header, compressed.size(), 4);
    put_le(out_header, claimed, 4);
    put_le(out_header, name.size(), 2);
    put_le(out_header, 0, 2);       // extra
  };
  std::string zip;
  put_le(zip, 0x04034b50, 4);
  common(zip);
  zip += name;
  zip += compressed;
  const std::uint64_t directory_at = zip.size();
  put_le(zip, 0x02014b50, 4);
  put_le(zip, 20, 2);  // version made by
  common(zip);
  put_le(zip, 0, 2);  // comment
  put_le(zip, 0, 2);  // disk
  put_le(zip, 0, 2);  // internal attributes
  put_le(zip, 0, 4);  // external attributes
  put_le(zip, 0, 4);  // local header at 0
  zip += name;
  const std::uint64_t directory_size = zip.size() - directory_at;
  put_le(zip, 0x06054b50, 4);
  put_le(zip, 0, 2);
  put_le(zip, 0, 2);
  put_le(zip, 1, 2);
  put_le(zip, 1, 2);
  put_le(zip, directory_size, 4);
  put_le(zip, directory_at, 4);
  put_le(zip, 0, 2);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << zip;
}

// A DOCX whose word/document.xml is `count` repeats of `piece` inside a body.
inline void write_docx_bomb(const std::string& path, const std::string& piece, std::uint64_t count,
                            std::optional<std::uint64_t> declared_size = std::nullopt) {
  write_deflated_zip(path, "word/document.xml",
                     repeated("<?xml version=\"1.0\"?><w:document><w:body>", piece, count, "</w:body></w:document>"),
                     declared_size);
}

// A PDF whose page tree has `depth` levels of one node each that lists the level below `fanout` times, over
// one page that shows `text`: fanout^depth pages from a few objects. The trailer claims as many objects as
// pages, since a reader may bound the page count by the number of objects.
inline std::string shared_page_tree_pdf(int fanout, int depth, const std::string& text) {
  std::uint64_t pages = 1;
  for (int level = 0; level < depth; ++level) pages *= static_cast<std::uint64_t>(fanout);
  // 1 catalog, 2 font, 3 contents, 4 page, 5.. tree nodes from the leaves' parent up to the root.
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages " + std::to_string(4 + depth) + " 0 R >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const std::string content = "BT /F1 11 Tf 50 700 Td (" + text + ") Tj ET";
  objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  objects.push_back("<< /Type /Page /Parent 5 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 2 0 R >> >> "
                    "/Contents 3 0 R >>");
  std::uint64_t count = 1;
  for (int level = 0; level < depth; ++level) {
    const int below = level == 0 ? 4 : 4 + level;
    std::string kids;
    for (int k = 0; k < fanout; ++k) kids += std::to_string(below) + " 0 R ";
    count *= static_cast<std::uint64_t>(fanout);
    std::string node = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count);
    if (level + 1 < depth) node += " /Parent " + std::to_string(6 + level) + " 0 R";
    objects.push_back(node + " >>");
  }
  return pdf_of_objects(objects, static_cast<std::size_t>(pages) + 1);
}

// The zlib stream (what a PDF's FlateDecode filter reads) of `head`, then `count` repeats of `piece`, then
// `tail`, made without holding what it inflates to: a chunk of whole pieces deflated between two full
// flushes refers to nothing before it, so its compressed form stands for the chunk wherever it is put, and
// it is put as often as needed; the trailer's checksum is combined from the chunk's.
inline std::string deflated_repeats(const std::string& head, const std::string& piece, std::uint64_t count,
                                    const std::string& tail) {
  const std::uint64_t per_chunk = std::max<std::uint64_t>(1, (8u << 20) / piece.size());
  std::string chunk;
  for (std::uint64_t i = 0; i < std::min(per_chunk, count); ++i) chunk += piece;
  z_stream z{};
  if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("deflateInit");
  std::vector<unsigned char> out(1 << 16);
  const auto deflated = [&](const std::string& in, int flush) {
    std::string compressed;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      compressed.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0 || z.avail_in > 0);
    return compressed;
  };
  std::string stream = deflated(head, Z_FULL_FLUSH);
  uLong adler = adler32(1, reinterpret_cast<const Bytef*>(head.data()), static_cast<uInt>(head.size()));
  const uLong chunk_adler = adler32(1, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
  const std::uint64_t whole_chunks = chunk.empty() ? 0 : count / per_chunk;
  if (whole_chunks > 0) {
    const std::string compressed_chunk = deflated(chunk, Z_FULL_FLUSH);
    for (std::uint64_t i = 0; i < whole_chunks; ++i) {
      stream += compressed_chunk;
      adler = adler32_combine(adler, chunk_adler, static_cast<z_off_t>(chunk.size()));
    }
  }
  std::string rest;
  for (std::uint64_t i = whole_chunks * per_chunk; i < count; ++i) rest += piece;
  rest += tail;
  std::string end = deflated(rest, Z_FINISH);
  deflateEnd(&z);
  adler = adler32(adler, reinterpret_cast<const Bytef*>(rest.data()), static_cast<uInt>(rest.size()));
  for (int i = 0; i < 4; ++i) end[end.size() - 4 + i] = static_cast<char>((adler >> (24 - 8 * i)) & 0xff);
  return stream + end;
}

// A stream object of the zlib stream `deflated`, with the dictionary entries `entries` besides its filter.
inline std::string flate_stream_object(const std::string& deflated, const std::string& entries = "") {
  return "<< " + entries + " /Filter /FlateDecode /Length " + std::to_string(deflated.size()) + " >>\nstream\n" +
         deflated + "\nendstream";
}

// A PDF whose pages show the content stream `contents` (an object of flate_stream_object or any other
// stream object) with the form XObjects `forms` (stream objects with /Type /XObject /Subtype /Form) in
// their resources as /F0, /F1, ..., which every form shares too; `annotation`, when given, is the normal
// appearance stream of an annotation on every page.
inline std::string pdf_of_content(const std::string& contents, int pages, const std::vector<std::string>& forms = {},
                                  const std::string& annotation = "") {
  // 1 catalog, 2 page tree, 3 resources, 4 font, 5 contents, 6 annotation, forms from 7, then the pages.
  const std::size_t first_form = 7;
  const std::size_t first_page = first_form + forms.size();
  std::vector<std::string> objects;
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(first_page + static_cast<std::size_t>(i)) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  std::string xobjects;
  for (std::size_t i = 0; i < forms.size(); ++i) xobjects += "/F" + std::to_string(i) + " " + std::to_string(first_form + i) + " 0 R ";
  objects.push_back("<< /Font << /T1 4 0 R >> /XObject << " + xobjects + ">> >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  objects.push_back(contents);
  objects.push_back(annotation.empty() ? "<< /Length 0 >>\nstream\n\nendstream" : annotation);
  for (const std::string& form : forms) objects.push_back(form);
  const std::string annots = annotation.empty() ? "" : " /Annots [<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N 6 0 R >> >>]";
  for (int i = 0; i < pages; ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 3 0 R /Contents 5 0 R" + annots + " >>");
  }
  return pdf_of_objects(objects);
}

// A form XObject stream of plain (not compressed) content, sharing the page's resources.
inline std::string form_object(const std::string& content) {
  return "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources 3 0 R /Length " +
         std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

}  // namespace tessaron::testing_support
