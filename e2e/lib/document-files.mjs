// Documents the end-to-end tests write themselves: PDFs of text pages (a standard font, nothing embedded),
// PDFs whose pages only show a picture, as a scan would, DOCX files (a ZIP container with stored or deflated
// entries and a WordprocessingML main part), and a small PDF of many pages whose page tree repeats shared nodes.
import { writeFileSync } from "node:fs";
import { deflateRawSync } from "node:zlib";

const WORDS = ["agreement", "party", "clause", "notice", "term", "payment", "delivery", "warranty", "liability",
  "schedule", "signature", "termination"];

// Forty lines of ordinary words, different on every page.
export function textPage(pageNumber, count = 40) {
  const lines = [];
  for (let line = 0; line < count; line += 1) {
    const words = [];
    for (let w = 0; w < 8; w += 1) words.push(WORDS[(pageNumber * 7 + line * 3 + w) % 12]);
    lines.push(`Page ${pageNumber} line ${line + 1}: ${words.join(" ")}`);
  }
  return { lines };
}

// pages: [{ lines: [ASCII text, ...], image: boolean }] → the bytes of a PDF with a cross-reference table.
export function pdfDocument(pages) {
  const objects = [];
  const kids = pages.map((_, i) => `${5 + 2 * i} 0 R`).join(" ");
  objects.push("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push(`<< /Type /Pages /Kids [${kids}] /Count ${pages.length} >>`);
  objects.push("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const pixels = "\x80".repeat(256);
  objects.push("<< /Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceGray " +
    `/BitsPerComponent 8 /Length ${pixels.length} >>\nstream\n${pixels}\nendstream`);
  pages.forEach((page, i) => {
    let content = page.image ? "q 500 0 0 700 50 50 cm /Im1 Do Q\n" : "";
    (page.lines ?? []).forEach((line, n) => {
      const escaped = line.replace(/[()\\]/g, (c) => `\\${c}`);
      content += `BT /F1 11 Tf 50 ${760 - 14 * n} Td (${escaped}) Tj ET\n`;
    });
    objects.push("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> " +
      `/XObject << /Im1 4 0 R >> >> /Contents ${6 + 2 * i} 0 R >>`);
    objects.push(`<< /Length ${content.length} >>\nstream\n${content}endstream`);
  });
  let pdf = "%PDF-1.4\n";
  const offsets = objects.map((object, n) => {
    const offset = pdf.length;
    pdf += `${n + 1} 0 obj\n${object}\nendobj\n`;
    return offset;
  });
  const xref = pdf.length;
  pdf += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) pdf += `${String(offset).padStart(10, "0")} 00000 n \n`;
  pdf += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(pdf, "latin1");
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) crc = CRC_TABLE[(crc ^ byte) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

// entries: [[name, text or Buffer]] → a ZIP archive of stored (uncompressed) entries, or of deflated ones.
export function zipArchive(entries, { deflated = false } = {}) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, contents] of entries) {
    const nameBytes = Buffer.from(name, "utf8");
    const data = Buffer.isBuffer(contents) ? contents : Buffer.from(contents, "utf8");
    const crc = crc32(data);
    const stored = deflated ? deflateRawSync(data, { level: 9 }) : data;
    const method = deflated ? 8 : 0;
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(method, 8);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(stored.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(method, 10);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(stored.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, nameBytes, stored);
    centrals.push(central, nameBytes);
    offset += 30 + nameBytes.length + stored.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

function xmlText(text) {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/'/g, "&apos;");
}

// paragraphs: [text, ...] → the bytes of a DOCX with one paragraph of one run for each text, its entries
// deflated when asked (as a word processor writes them: a million short paragraphs then take a few hundred KB).
export function docxDocument(paragraphs, { deflated = false } = {}) {
  const body = paragraphs
    .map((text) => `<w:p><w:r><w:t xml:space="preserve">${xmlText(text)}</w:t></w:r></w:p>`)
    .join("");
  return zipArchive([
    ["[Content_Types].xml", '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
      '<Default Extension="xml" ContentType="application/xml"/>' +
      '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>'],
    ["word/document.xml", '<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">' +
      `<w:body>${body}</w:body></w:document>`],
  ], { deflated });
}

// A PDF of fanout^depth pages from a few objects: each level of the page tree is one node that lists the level
// below `fanout` times, over one page of `lines`. The trailer claims an object per page, since a reader may
// bound the page count by the number of objects.
export function sharedPageTreePdf(fanout, depth, lines) {
  const content = lines.map((line, i) => `BT /F1 11 Tf 50 ${760 - 14 * i} Td (${line}) Tj ET`).join("\n");
  const objects = [
    `<< /Type /Catalog /Pages ${4 + depth} 0 R >>`,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
    "<< /Type /Page /Parent 5 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 2 0 R >> >> /Contents 3 0 R >>",
  ];
  let count = 1;
  for (let level = 0; level < depth; level += 1) {
    const below = level === 0 ? 4 : 4 + level;
    count *= fanout;
    const parent = level + 1 < depth ? ` /Parent ${6 + level} 0 R` : "";
    objects.push(`<< /Type /Pages /Kids [${Array(fanout).fill(`${below} 0 R`).join(" ")}] /Count ${count}${parent} >>`);
  }
  let pdf = "%PDF-1.4\n";
  const offsets = [];
  objects.forEach((object, n) => {
    offsets.push(pdf.length);
    pdf += `${n + 1} 0 obj\n${object}\nendobj\n`;
  });
  const xref = pdf.length;
  pdf += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) pdf += `${String(offset).padStart(10, "0")} 00000 n \n`;
  pdf += `trailer\n<< /Size ${Math.max(objects.length + 1, count + 1)} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(pdf, "latin1");
}

export function writePdf(path, pages) {
  writeFileSync(path, pdfDocument(pages));
}

export function writeDocx(path, paragraphs, options) {
  writeFileSync(path, docxDocument(paragraphs, options));
}
