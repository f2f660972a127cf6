// Data set of QvrDiscoveryResTW: the discovery control's texts in traditional Chinese.
#include "servers/locale/languages/language_data.h"

namespace norvik::locale {

namespace {

// The rows marked as unused (307, 316, 318, 320) still count as texts: LoadResString(307) answers
// the row's own Chinese text, and without the row it would answer the English
// kMissingResourceText. Id 1000 holds the module's name, equal to moduleName below.
const StringEntry kStrings[] = {
    {100, "確定"},
    {101, "取消 (&C)"},
    {102, "說明 (&H)"},
    {103, "關閉 (&C)"},
    {104, "關閉視窗 (&C)"},
    {105, "確定 (&O)"},
    {300, "選取位址"},
    {301, "我的電腦"},
    {302, "識別儀器"},
    {303, "已識別的儀器"},
    {304, "進階"},
    {305, "設定"},
    {306, "已識別的儀器 - 主機: "},
    {307, "未使用 (標籤 = 307)"},
    {308, "儀器類型以粗體顯示的儀器為支援的儀器。"},
    {309, "連線"},
    {310, "中斷連線"},
    {311, "進階..."},
    {312, "遠端主機"},
    {313, "輸入遠端主機的名稱"},
    {314, "新增"},
    {315, "依主機選取儀器位址"},
    {316, "未使用 (標籤 = 316)"},
    {317,
     "注意: 遠端主機是透過 ssh 連線。  您必須能從這部電腦以 ssh 登入該主機，"
     "且不會被要求回答任何問題 (主機金鑰為已知、您的金鑰已被接受)，"
     "同時遠端主機的路徑中必須有 norvik-iod。"},
    {318, "未使用 (標籤 = 318)"},
    {319, "儀器類型"},
    {320, "未使用 (標籤 = 320)"},
    {321, "名稱"},
    {322, "製造商"},
    {323, "位址"},
    {324, "錯誤"},
    {325, "查詢 COM 連接埠失敗\r\n"},
    {326, "錯誤描述"},
    {327, "查詢 GPIB 連接埠失敗\r\n"},
    {328, "無法連線到下列位址的儀器: "},
    {329, "請檢查您的設定和連線，然後再試一次。"},
    {330, "主機名稱必須設定為非空白的值。"},
    {331, "無法連線到 "},
    {351, "已連線"},
    {352, "未連線"},
    {353, "正在搜尋匯流排"},
    {354, "我的電腦"},
    {355, "正在搜尋..."},
    {450, "鮑率:"},
    {451, "同位:"},
    {452, "大小:"},
    {453, "交握:"},
    {1000, "QvrDiscoveryResTW"},
};

}  // namespace

// The reference stays valid until the process ends, and LanguageResources relies on that: it keeps
// the reference in data_ and copies nothing.
const LanguageModuleData &languageModuleData() {
  // The clsid differs from the simplified Chinese one in a single digit (FEB93AF0 against
  // FEB93AF2), so take care when copying. progId has no version; the module code appends ".1" for
  // the versioned form. countryCode must differ between the modules of a category, because
  // Resource() returns the first object whose code matches. The language ids give (1 << 10) | 4 =
  // 0x0404, Chinese of Taiwan.
  static const LanguageModuleData data{
      .moduleName = QStringLiteral("QvrDiscoveryResTW"),
      .className = QStringLiteral("QvrDiscoveryChineseTraditionalResources"),
      .clsid = QUuid(QStringLiteral("{FEB93AF0-714B-11D4-98C5-080009C12B46}")),
      .progId = QStringLiteral("QvrDiscoveryResTW.ChineseTraditionalResources"),
      .typeLibId = QUuid(QStringLiteral("{9BE5A32D-7149-11D4-98C5-080009C12B46}")),
      .record = {.version = QStringLiteral("1.0.0.0"),
                 .fontFaceName = QStringLiteral("新細明體"),
                 .languageName = QStringLiteral("Chinese Traditional"),
                 .helpFile = QStringLiteral(".\\Help\\QvrDiscoveryTW.hlp"),
                 .fontSize = 9,
                 .characterSet = 136,
                 .countryCode = 886,
                 .primaryLanguageId = 4,
                 .sublanguageId = 1},
      .strings = kStrings,
  };
  return data;
}

}  // namespace norvik::locale
