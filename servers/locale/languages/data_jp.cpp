// Data set of QvrDiscoveryResJP: the discovery control's texts in Japanese.
#include "servers/locale/languages/language_data.h"

namespace norvik::locale {

namespace {

// The literals are decoded with QString::fromUtf8 whatever character set the record names, so they
// must stay UTF-8. The adjacent pieces of 317 join without a separator, which is why they carry
// their own trailing spaces.
const StringEntry kStrings[] = {
    {100, "OK"},
    {101, "キャンセル(&C)"},
    {102, "ヘルプ(&H)"},
    {103, "閉じる"},
    {104, "ウィンドウを閉じる(&C)"},
    {105, "OK(&O)"},
    {300, "アドレスの選択"},
    {301, "マイ コンピュータ"},
    {302, "測定器の識別"},
    {303, "識別された測定器"},
    {304, "詳細設定"},
    {305, "設定"},
    {306, "識別された測定器 - ホスト: "},
    {307, "未使用(タグ=307)"},
    {308, "測定器の種類が太字で表示されている測定器がサポートされています。"},
    {309, "接続"},
    {310, "切断"},
    {311, "詳細設定..."},
    {312, "リモート ホスト"},
    {313, "リモート ホストの名前を入力してください"},
    {314, "追加"},
    {315, "ホスト別に測定器のアドレスを選択"},
    {316, "未使用(タグ=316)"},
    {317,
     "注意: リモート ホストには ssh で接続します。  "
     "このコンピュータから確認なしで ssh ログインできること "
     "(ホスト キーが既知で、自分のキーが受け入れられること)、"
     "およびリモート ホストのパスに norvik-iod があることが必要です。"},
    {318, "未使用(タグ=318)"},
    {319, "測定器の種類"},
    {320, "未使用(タグ=320)"},
    {321, "名前"},
    {322, "メーカー"},
    {323, "アドレス"},
    {324, "エラー"},
    {325, "COM ポートの照会に失敗しました\r\n"},
    {326, "エラーの説明"},
    {327, "GPIB ポートの照会に失敗しました\r\n"},
    {328, "次のアドレスの測定器に接続できませんでした: "},
    {329, "設定と接続を確認して、もう一度やり直してください。"},
    {330, "ホスト名には空でない値を設定する必要があります。"},
    {331, "次のホストに接続できませんでした: "},
    {351, "接続済み"},
    {352, "未接続"},
    {353, "バスを検索しています"},
    {354, "マイ コンピュータ"},
    {355, "検索しています..."},
    {450, "ボー レート:"},
    {451, "パリティ:"},
    {452, "サイズ:"},
    {453, "ハンドシェイク:"},
    {1000, "QvrDiscoveryResJP"},
};

}  // namespace

// Each language's data file defines this same function, so a module can link only one of them; a
// second would be a duplicate definition.
const LanguageModuleData &languageModuleData() {
  static const LanguageModuleData data{
      .moduleName = QStringLiteral("QvrDiscoveryResJP"),
      .className = QStringLiteral("QvrDiscoveryJapaneseResources"),
      .clsid = QUuid(QStringLiteral("{594D96E5-9F3E-41AC-953E-D45442FBC002}")),
      .progId = QStringLiteral("QvrDiscoveryResJP.JapaneseResources"),
      .typeLibId = QUuid(QStringLiteral("{F65CBBE1-10ED-4EBE-8295-E0CAE1AB961D}")),
      .record = {.version = QStringLiteral("1.0.0.0"),
                 .fontFaceName = QStringLiteral("ＭＳ Ｐゴシック"),
                 .languageName = QStringLiteral("Japanese"),
                 .helpFile = QStringLiteral(".\\Help\\QvrDiscoveryJP.hlp"),
                 .fontSize = 9,
                 .characterSet = 128,
                 .countryCode = 81,
                 .primaryLanguageId = 0x11,
                 .sublanguageId = 1},
      .strings = kStrings,
  };
  return data;
}

}  // namespace norvik::locale
