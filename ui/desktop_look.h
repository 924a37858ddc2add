// What the program sets for the widgets Qt draws itself (message boxes, file
// pickers, menus): Chinese texts and the program's green.
#pragma once

// Loads Qt's own Chinese translations, so the standard buttons and dialogs
// read "确定", "取消", "文件名"...; false when the catalogue is not installed
// (they stay English then). Needs the application object.
bool installChineseQtTexts();
// Menus highlight the item under the mouse in the brand green.
void installMenuHighlight();
