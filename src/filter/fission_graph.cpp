#include "filter/fission_graph.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>
#include <vector>

#include "filter/color.h"
#include "options/choices.h"
#include "options/option_record.h"
#include "options/presets.h"
#include "text/text.h"

namespace fissora {

namespace {

using text::clamp;
using text::even_size;
using text::fixed;

std::string num(int64_t v) { return std::to_string(v); }

// A fission member held to its record's range, as the reader holds it.
double hold(std::string_view id, double x) { return held("fission", id, x); }
int64_t hold_int(std::string_view id, int64_t x) { return held_int("fission", id, x); }

// Collects the nodes of one chain, numbering its output labels.
class Chain {
 public:
  Chain(std::string first_input, char prefix) : prev_(std::move(first_input)), prefix_(prefix) {}

  void add(std::string_view filter) { add_with_input("[" + prev_ + "]", filter); }

  // A node whose inputs are written by the caller (the watermark overlay).
  void add_with_input(const std::string& inputs, std::string_view filter) {
    const std::string label = prefix_ + std::to_string(++count_);
    nodes_.push_back(inputs + std::string(filter) + "[" + label + "]");
    prev_ = label;
  }

  void add_raw(std::string node) { nodes_.push_back(std::move(node)); }
  void close(std::string_view filter, std::string_view label) {
    nodes_.push_back("[" + prev_ + "]" + std::string(filter) + "[" + std::string(label) + "]");
    prev_ = std::string(label);
  }

  const std::string& prev() const { return prev_; }
  int count() const { return count_; }
  const std::vector<std::string>& nodes() const { return nodes_; }

 private:
  std::string prev_;
  char prefix_;
  int count_ = 0;
  std::vector<std::string> nodes_;
};

struct TrimWindow {
  double start = 0, end = 0;
};

std::optional<TrimWindow> trim_window(const FissionOptions& o, int64_t duration_us) {
  if (!o.trim || duration_us <= 0) return std::nullopt;
  const double t = static_cast<double>(hold_int("trimMs", o.trimMs)) / 1000.0;
  TrimWindow w;
  w.start = std::min(t, 1.0);
  w.end = std::max(static_cast<double>(duration_us) / 1'000'000.0 - t, w.start + 0.05);
  return w;
}

bool differs_from_one(double x) { return std::fabs(x - 1.0) > 0.000001; }

std::string size_text(int32_t w, int32_t h) { return num(w) + ":" + num(h); }

// "scale=bw:bh,crop=W:H:x:y": enlarge, then cut a W x H window back out.
std::string enlarge_and_cut(int32_t W, int32_t H, int32_t bw, int32_t bh, int64_t x, int64_t y) {
  return "scale=" + size_text(bw, bh) + ",crop=" + size_text(W, H) + ":" + num(x) + ":" + num(y);
}

}  // namespace

// Strength 1 is FFmpeg's own default threshold (0.02), and the threshold grows
// in proportion to the strength: the record's range 0.2 ... 6 spans 0.01 ... 0.12
// in steps that stay apart at two decimals, well inside FFmpeg's limit of 0.5.
// Below strength 0.5 the proportional value would round to less than 0.01, so
// the threshold stays at 0.01 there (a zero would be refused by FFmpeg). The
// result is rounded to the two decimals the node is written with, so it is
// exactly what FFmpeg receives.
double deband_threshold(double strength) {
  const double s = hold("debandStrength", strength);
  const double t = clamp(0.02 * s, 0.01, 0.5);
  return std::round(t * 100.0) / 100.0;
}

namespace {

// What every step of one copy's graph shares.
struct Copy {
  const FissionOptions& o;
  const CopyVariant& v;
  const DiversityDraw* div;   // the diversity draws, when the option is on
  int32_t W, H;
  std::string frame;          // "W:H"
  std::optional<TrimWindow> trim;
  std::string late_start;     // the diversity's later start in seconds, "" for none
  bool speed_changes;
};

Copy describe_copy(const FissionOptions& o, const FissionGraphInput& in, const CopyVariant& v) {
  const DiversityDraw* div = o.diversity && v.diversity ? &*v.diversity : nullptr;
  const int32_t W = std::max<int32_t>(in.W, 2);
  const int32_t H = std::max<int32_t>(in.H, 2);
  const bool late = div && div->shift_ms > 0;
  return Copy{o,
              v,
              div,
              W,
              H,
              size_text(W, H),
              trim_window(o, in.duration_us),
              late ? fixed(std::min(div->shift_ms, 1000) / 1000.0, 3) : std::string(),
              o.speed && differs_from_one(v.speed)};
}

// The ends cut off, then the diversity's later start: the copy starts a little
// later in the source, picture and sound alike so that they stay in sync; the
// last frame and silence make up the length. Moves the sound against the
// fingerprint's frames.
void add_time_window(Chain& pic, const Copy& c) {
  if (c.trim)
    pic.add("trim=start=" + fixed(c.trim->start, 3) + ":end=" + fixed(c.trim->end, 3) + ",setpts=PTS-STARTPTS");
  if (!c.late_start.empty())
    pic.add("trim=start=" + c.late_start + ",setpts=PTS-STARTPTS,tpad=stop_mode=clone:stop_duration=" +
            c.late_start);
}

// Scale, crop, zoom, shift, the diversity's window, tilt, mirror and border.
void add_framing(Chain& pic, const Copy& c, const FissionGraphInput& in) {
  const FissionOptions& o = c.o;
  const int32_t W = c.W, H = c.H;
  // Without the option the frame size is still the source size raised to
  // even; an odd source must be brought to it, or every later step that
  // assumes W x H (and the encoder) works on the wrong size.
  const int32_t src_w = in.source_w > 0 ? in.source_w : W;
  const int32_t src_h = in.source_h > 0 ? in.source_h : H;
  if (o.scale || src_w != W || src_h != H) pic.add("scale=" + c.frame);

  if (o.crop) {
    const double k = 1.0 - hold("cropPercent", o.cropPercent) / 100.0;
    const int32_t cw = even_size(W * k), ch = even_size(H * k);
    pic.add("crop=" + size_text(cw, ch) + ":" + num((int64_t{W} - cw) / 2) + ":" + num((int64_t{H} - ch) / 2) +
            ",scale=" + c.frame);
  }

  if (o.zoom) {
    const double k = 1.0 + hold("zoomPercent", o.zoomPercent) / 100.0;
    const int32_t zw = even_size(W * k), zh = even_size(H * k);
    pic.add(enlarge_and_cut(W, H, zw, zh, (int64_t{zw} - W) / 2, (int64_t{zh} - H) / 2));
  }

  // The same enlarged size as the draw, offsets held to its margins.
  if (o.shift) {
    const int32_t sw = shift_enlarged_side(W, o.shiftPx), sh = shift_enlarged_side(H, o.shiftPx);
    const int64_t x = std::min<int64_t>(c.v.shift_x, std::max<int64_t>(int64_t{sw} - W, 0));
    const int64_t y = std::min<int64_t>(c.v.shift_y, std::max<int64_t>(int64_t{sh} - H, 0));
    pic.add(enlarge_and_cut(W, H, sw, sh, x, y));
  }

  // An enlarged picture with its window off the centre.
  if (c.div) {
    const double k = 1.0 + clamp(c.div->zoom, 0.0, 30.0) / 100.0;
    const int32_t zw = even_size(W * k), zh = even_size(H * k);
    const int64_t x = std::llround((int64_t{zw} - W) * clamp(c.div->frame_x, 0.0, 1.0));
    const int64_t y = std::llround((int64_t{zh} - H) * clamp(c.div->frame_y, 0.0, 1.0));
    pic.add(enlarge_and_cut(W, H, zw, zh, x, y));
  }

  // Keep the largest centred window without black corners. The diversity
  // tilt adds to the drawn one, so the picture is turned once.
  const double tilt_deg = (o.rotate ? c.v.rotation : 0.0) + (c.div ? c.div->tilt : 0.0);
  if (o.rotate || (c.div && tilt_deg != 0.0)) {
    const double a = tilt_deg * std::numbers::pi / 180.0;
    const double cs = std::cos(a), sn = std::fabs(std::sin(a));
    const int32_t cw = static_cast<int32_t>(text::clamp_i(even_size(cs * W - sn * H), 2, W));
    const int32_t ch = static_cast<int32_t>(text::clamp_i(even_size(cs * H - sn * W), 2, H));
    pic.add("rotate=" + fixed(a, 6) + ":fillcolor=black,crop=" + size_text(cw, ch) + ":" +
            num((int64_t{W} - cw) / 2) + ":" + num((int64_t{H} - ch) / 2) + ",scale=" + c.frame);
  }

  // The diversity mirror undoes the option's, so that copies still
  // alternate when the option is on.
  const bool hflip = o.hflip != (c.div && c.div->mirror);
  if (hflip && o.vflip)
    pic.add("hflip,vflip");
  else if (hflip)
    pic.add("hflip");
  else if (o.vflip)
    pic.add("vflip");

  if (o.border) {
    const std::string b = num(hold_int("borderPx", o.borderPx));
    pic.add("pad=iw+2*" + b + ":ih+2*" + b + ":" + b + ":" + b + ":color=" + ffmpeg_color(o.borderColor) +
            ",scale=" + c.frame);
  }
}

// Colour balance, hue and temperature, the diversity's colour, then the
// texture and tone steps.
void add_colour_and_texture(Chain& pic, const Copy& c) {
  const FissionOptions& o = c.o;
  if (o.eq || o.gamma) {
    std::vector<std::string> parts;
    if (o.eq) {
      parts.push_back("brightness=" + fixed(hold("brightness", o.brightness), 4));
      parts.push_back("contrast=" + fixed(hold("contrast", o.contrast), 4));
      parts.push_back("saturation=" + fixed(hold("saturation", o.saturation), 4));
    }
    if (o.gamma) parts.push_back("gamma=" + fixed(hold("gammaVal", o.gammaVal), 4));
    std::string joined;
    for (const auto& p : parts) joined += (joined.empty() ? "" : ":") + p;
    pic.add("eq=" + joined);
  }
  if (o.hue) pic.add("hue=h=" + fixed(hold("hueShift", o.hueShift), 3));
  if (o.temp) pic.add("colortemperature=temperature=" + num(hold_int("temperature", o.temperature)));
  if (c.div && (c.div->gamma != 1.0 || c.div->temperature != 6500))
    pic.add("eq=gamma=" + fixed(clamp(c.div->gamma, 0.1, 10.0), 4) + ",colortemperature=temperature=" +
            num(text::clamp_i(c.div->temperature, 1000, 40000)));
  if (o.sharpen) pic.add("unsharp=5:5:" + fixed(hold("sharpenAmount", o.sharpenAmount), 3));
  if (o.blur) pic.add("gblur=sigma=" + fixed(hold("blurSigma", o.blurSigma), 3));
  if (o.noise) pic.add("noise=alls=" + num(hold_int("noiseStrength", o.noiseStrength)) + ":allf=t+u");
  if (o.vignette) pic.add("vignette=angle=" + fixed(hold("vignetteAngle", o.vignetteAngle), 3));
  if (o.denoise) {
    const double d = hold("denoiseStrength", o.denoiseStrength);
    pic.add("hqdn3d=" + fixed(d, 2) + ":" + fixed(0.75 * d, 2) + ":" + fixed(2 * d, 2) + ":" + fixed(1.5 * d, 2));
  }
  if (o.deband) {
    const std::string t = fixed(deband_threshold(o.debandStrength), 2);
    pic.add("deband=1thr=" + t + ":2thr=" + t + ":3thr=" + t + ":4thr=" + t);
  }
  if (o.grayscale) pic.add("hue=s=0");
  if (o.sepia) pic.add("colorchannelmixer=.393:.769:.189:0:.349:.686:.168:0:.272:.534:.131");
}

// Speed, then the frame rate (the option's, else the diversity's).
void add_retiming(Chain& pic, const Copy& c) {
  if (c.speed_changes) pic.add("setpts=PTS/" + fixed(c.v.speed, 6));
  if (c.o.fps)
    pic.add("fps=" + fixed(hold("fpsValue", c.o.fpsValue), 3));
  else if (c.div && c.div->fps > 1)
    pic.add("fps=" + fixed(clamp(c.div->fps, 1.0, 240.0), 3));
}

// The watermark, FFmpeg's second input: its own node scales it and sets its
// opacity, then the overlay places it.
void add_watermark(Chain& pic, const Copy& c) {
  const FissionOptions& o = c.o;
  if (!o.watermark || !c.v.wm_image) return;
  const std::string alpha = ",format=rgba,colorchannelmixer=aa=" + fixed(hold("wmOpacity", o.wmOpacity), 3);
  if (o.wmScale >= 99.5) {
    pic.add_raw("[1:v]scale=" + c.frame + alpha + "[wm]");
  } else {
    // Below 99.5 the image keeps its aspect; it never takes more than 99 % of the width there.
    const double p = std::min(hold("wmScale", o.wmScale), 99.0);
    const int32_t ww = text::even_up(text::round_sat_i32(c.W * p / 100.0));
    pic.add_raw("[1:v]scale=" + num(ww) + ":-2" + alpha + "[wm]");
  }
  std::string x = "0", y = "0";
  const std::string_view pos = choices::wm_position().resolved_id(c.v.wm_position);
  if (pos == "tr") {
    x = "W-w";
  } else if (pos == "bl") {
    y = "H-h";
  } else if (pos == "br") {
    x = "W-w";
    y = "H-h";
  } else if (pos == "center") {
    x = "(W-w)/2";
    y = "(H-h)/2";
  }
  pic.add_with_input("[" + pic.prev() + "][wm]", "overlay=" + x + ":" + y + ":eof_action=repeat");
}

// The sound chain, in the picture's order: the time window, the pitch (the
// drawn pitch adds to the option's, so the sound is resampled once), the
// diversity's tone, speed, volume and sample rate.
void add_sound(Chain& snd, const Copy& c, int32_t sample_rate) {
  const FissionOptions& o = c.o;
  const int64_t sr = sample_rate < 1 ? 48000 : sample_rate;
  if (c.trim)
    snd.add("atrim=start=" + fixed(c.trim->start, 3) + ":end=" + fixed(c.trim->end, 3) + ",asetpts=PTS-STARTPTS");
  if (!c.late_start.empty())
    snd.add("atrim=start=" + c.late_start + ",asetpts=PTS-STARTPTS,apad=pad_dur=" + c.late_start);
  const double pitch = (o.audioPitch ? hold("pitch", o.pitch) : 1.0) *
                       (c.div ? 1.0 + clamp(c.div->pitch, -30.0, 30.0) / 100.0 : 1.0);
  if ((o.audioPitch || c.div) && differs_from_one(pitch)) {
    const double p = clamp(pitch, 0.5, 2.0);
    snd.add("asetrate=" + num(sr) + "*" + fixed(p, 6) + ",aresample=" + num(sr) + ",atempo=" + fixed(1.0 / p, 6));
  }
  if (c.div && c.div->tone != 0) {
    const double t = clamp(c.div->tone, -12.0, 12.0);
    snd.add("bass=g=" + fixed(-t, 2) + ",treble=g=" + fixed(t, 2));
  }
  if (c.speed_changes) snd.add("atempo=" + fixed(c.v.speed, 6));
  if (o.audioVolume) snd.add("volume=" + fixed(hold("volume", o.volume), 4));
  if (o.audioSamplerate) snd.add("aresample=" + num(hold_int("sampleRate", o.sampleRate)));
}

}  // namespace

FissionGraph build_fission_graph(const FissionOptions& o, const FissionGraphInput& in, const CopyVariant& v) {
  const Copy c = describe_copy(o, in, v);

  Chain pic(in.video_input, 'v');
  add_time_window(pic, c);
  add_framing(pic, c, in);
  add_colour_and_texture(pic, c);
  add_retiming(pic, c);
  add_watermark(pic, c);
  // Every step above may leave a non-square sample aspect (scale keeps the
  // display shape of its input), which players would then stretch; the copy
  // is meant to show exactly W x H.
  pic.close("setsar=1,format=yuv420p", "vout");

  FissionGraph out;
  std::vector<std::string> nodes = pic.nodes();
  if (in.audio_out) {
    Chain snd("0:a", 'a');
    add_sound(snd, c, in.sample_rate);
    if (snd.count() == 0) {
      out.audio_selector = "0:a";
    } else {
      snd.add("anull");
      out.audio_selector = "[" + snd.prev() + "]";
      nodes.insert(nodes.end(), snd.nodes().begin(), snd.nodes().end());
    }
  }
  for (const auto& n : nodes) out.graph += (out.graph.empty() ? "" : ";") + n;
  return out;
}

std::string build_geometry_graph(const FissionOptions& o, const FissionGraphInput& in, const CopyVariant& v,
                                 RenditionSize at) {
  FissionOptions g = o;
  for (const auto& r : option_records())
    if (bool* step = r.record == "fission" && r.leaves_rendition ? fission_switch(g, r.id) : nullptr) *step = false;
  CopyVariant plain = v;
  plain.wm_image.reset();
  if (plain.diversity) {
    plain.diversity->gamma = 1.0;
    plain.diversity->temperature = 6500;
  }
  FissionGraphInput small = in;
  small.audio_out = false;
  small.W = std::max<int32_t>(at.width, 2);
  small.H = std::max<int32_t>(at.height, 2);
  const double f = static_cast<double>(small.W) / std::max<int32_t>(in.W, 2);
  plain.shift_x = static_cast<uint32_t>(std::lround(plain.shift_x * f));
  plain.shift_y = static_cast<uint32_t>(std::lround(plain.shift_y * f));
  g.borderPx = std::max<int32_t>(1, static_cast<int32_t>(std::lround(g.borderPx * f)));
  return build_fission_graph(g, small, plain).graph;
}

}  // namespace fissora
