/*
 * Builds the page's fission groups once, in kGroups order: each group gathers the "fission"
 * records whose control is "item" and whose group matches, and each item gathers the fission
 * records naming it as their item. Items and parameters point into option_records().
 */
#include "options/fission_items.h"

namespace fissora {

namespace {

struct GroupText {
  std::string_view id, name, desc;
};

// In the page's order.
constexpr GroupText kGroups[] = {
    {"visual", "画面变换", "改变构图与几何形态，去重收益最高"},
    {"color", "色彩调整", "像素级色彩微调，人眼几乎无感但能改变直方图"},
    {"texture", "画质细节", "改变高频信息，针对基于纹理特征的查重"},
    {"style", "风格与质感", "整体观感层面的处理"},
    {"time", "时间轴", "改变时长与帧序列，针对基于时间特征的查重"},
    {"watermark", "图片水印", "叠加半透明水印图；本地「图片」目录为空时自动联网下载"},
    {"audio", "音频处理", "音轨同样参与查重比对"},
    {"meta", "编码与元数据", "容器层与编码层的差异"},
    {"distinct", "副本差异与查重", "让每份副本互不相同，并在完成后用视频签名自检"},
};

}  // namespace

const std::vector<FissionGroup>& fission_groups() {
  // Built on the first call; every later call returns this same vector.
  static const std::vector<FissionGroup> groups = [] {
    std::vector<FissionGroup> out;
    for (const auto& g : kGroups) {
      FissionGroup group{g.id, g.name, g.desc, {}};
      for (const auto& r : option_records()) {
        if (r.record != "fission" || r.control != "item" || r.group != g.id) continue;
        // Parameters keep their order in option_records().
        FissionItem item{&r, {}};
        for (const auto& p : option_records())
          if (p.record == "fission" && p.item == r.id) item.params.push_back(&p);
        group.items.push_back(std::move(item));
      }
      out.push_back(std::move(group));
    }
    return out;
  }();
  return groups;
}

}  // namespace fissora
