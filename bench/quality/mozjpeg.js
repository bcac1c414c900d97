// mozjpeg, the peer of the smallest mode: sharp's JPEG with mozjpeg's defaults (trellis
// quantisation, its table 3, overshoot deringing and the scan search), from a PNG.
//
//     nodejs bench/quality/mozjpeg.js SRC.png OUT.jpg QUALITY 4:2:0|4:4:4
//
// sharp is looked for where scripts/setup --bench installs it: bench/out/node.
"use strict";
const path = require("path");
const sharp = require(path.join(__dirname, "..", "out", "node", "node_modules", "sharp"));

const [src, out, quality, sampling] = process.argv.slice(2);
if (!out || !(Number(quality) >= 1 && Number(quality) <= 100) || !["4:2:0", "4:4:4"].includes(sampling)) {
  console.error("usage: mozjpeg.js SRC.png OUT.jpg QUALITY 4:2:0|4:4:4");
  process.exit(2);
}
// One thread and no cache, as the other tools are run; the PNG laid on white as rastello does.
sharp.concurrency(1);
sharp.cache(false);
sharp(src)
  .flatten({ background: "#ffffff" })
  .jpeg({ mozjpeg: true, quality: Number(quality), chromaSubsampling: sampling })
  .toFile(out)
  .catch((e) => {
    console.error(String(e));
    process.exit(1);
  });
