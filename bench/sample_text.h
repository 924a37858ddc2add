// Realistic pieces for benchmark records: chat texts with Chinese, emoji and
// every escape the line codec knows, and client ids.
#pragma once

#include <cstdio>
#include <string>

inline constexpr const char* kSampleTexts[] = {
    "好的，明天上午十点在三楼会议室见。",
    "这个文件我已经改完了，你看一下第 3 页的表格\n有问题再说",
    "哈哈😀",
    "他说：\"周五之前一定要交\"，路径是 C:\\项目\\报告.docx",
    "ok",
    "会议纪要：\n1. 预算审批通过\n2. 下周一开始测试\n3. 负责人：王工、李工\t（待定）",
    "收到，谢谢！晚上一起吃饭吗？楼下新开了一家川菜馆，听说味道不错，人均大概八十块。",
};
inline constexpr int kSampleTextCount = sizeof kSampleTexts / sizeof kSampleTexts[0];

// A distinct 24-digit client id per number.
inline std::string sampleCid(int i) {
    char buf[25];
    std::snprintf(buf, sizeof buf, "%08x%08x%08x", 0x1f2e3d4cu * (i + 1), 0x9a8b7c6du ^ i,
                  0x6765a000u + i);
    return buf;
}
