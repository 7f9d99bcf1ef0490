// Tags of the browsers' context-menu items. A preset menu's item carries its tag in the
// low 16 bits and its PanelType in the high 16 bits; the page menu's items the bare tag.
#pragma once

namespace IBViewMenuTag {
constexpr int Edit = 1100;
constexpr int Copy = 1101;
constexpr int ChangeName = 1102;
constexpr int Assign = 1103;
constexpr int Delete = 1104;
constexpr int NewCreate = 1110;
constexpr int Sort = 1111;
constexpr int OrderName = 1112;
constexpr int NameAscend = 1113;
constexpr int NameDescend = 1114;
constexpr int OrderUse = 1115;
constexpr int UseAscend = 1116;
constexpr int UseDescend = 1117;
constexpr int OrderOutput = 1118;
constexpr int OutputAscend = 1119;
constexpr int OutputDescend = 1120;
constexpr int Size = 1121;
constexpr int SizeMax = 1122;
constexpr int SizeMid = 1123;
constexpr int SizeMin = 1124;
constexpr int ScanSelect = 1200;
constexpr int ScanReplace = 1201;
constexpr int ScanDelete = 1202;
constexpr int ScanSelectAll = 1210;
constexpr int ScanSelectOdd = 1211;
constexpr int ScanSelectEven = 1212;
constexpr int ScanPrevious = 1220;
constexpr int ScanFollowing = 1221;

constexpr int tagOf(int itemTag) { return itemTag & 0xFFFF; }
constexpr int panelTypeOf(int itemTag) { return itemTag >> 16; }
}  // namespace IBViewMenuTag
