// Product constants shown by the page, the run log and the account information.
#pragma once

namespace fissora::product {

inline constexpr const char* kName = "岚栖视频批量裂变工具";
inline constexpr const char* kVersionShort = "1.3";
inline constexpr const char* kVersion = "1.3.0";
inline constexpr const char* kWindowTitle = "岚栖视频批量裂变工具v1.3";
inline constexpr const char* kMaker = "岚栖软件";
// The maker's web address (banner line, sidebar foot, account page).
inline constexpr const char* kSite = "https://www.lanqi-soft.com";

}  // namespace fissora::product
