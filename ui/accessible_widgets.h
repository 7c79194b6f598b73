#pragma once
// What a screen reader learns of our own painted controls: a skinned button is
// a button that can be pressed, and the options dialog's tab rows are a list of
// page tabs, each named by its caption, that can be chosen.
namespace qv {

// Lets Qt's accessibility find the interfaces of Skinned_Button and Tab_Rows;
// the first call installs them, later ones do nothing.
void Install_Accessible_Widgets();

} // namespace qv
