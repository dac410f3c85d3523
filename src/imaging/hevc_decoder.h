// The HEVC decoder behind HEIC/HEIF pictures. libheif's own libde265 decoder runs on a single
// worker thread; the one registered here drives the same libde265 with one thread per core. Everything else (boxes, grids, alpha,
// colour conversion, rotation) stays libheif's.
#pragma once

namespace yarvo::imaging {

// Registers the decoder with libheif, once per process, ahead of libheif's own for HEVC; every
// later HEIC/HEIF decode in the process (libvips' loader included) uses it. libheif's list of
// decoders is not guarded: call it before a decode, on the thread that decodes (the renditions'
// worker is the one place that decodes HEIF).
void use_threaded_hevc_decoder();

// Worker threads the decoder starts for one picture.
int hevc_decoder_threads();

}  // namespace yarvo::imaging
