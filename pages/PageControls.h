#pragma once
// The control ids the page logic names: the numbers of the dialog templates,
// which never change. res/Resource.h names the same numbers for the
// desktop's templates (dialog/QtControlView.cpp checks that they agree); the
// pages stand below it and keep their own names.
namespace PageCtl {

// Main window (102)
constexpr int RadioSerial = 1000;
constexpr int RadioLan = 1001;
constexpr int ComboPort = 1002;
constexpr int IpAddress = 1003;
constexpr int ButtonComFind = 1004;

// Firmware page (129)
constexpr int Progress = 1011;
constexpr int ButtonBrowse = 1014;
constexpr int ButtonReload = 1015;
constexpr int ButtonStart = 1016;
constexpr int RadioBootLoader = 1017;
constexpr int RadioApplication = 1018;
constexpr int EditPath = 1019;
constexpr int StaticLoadMessage = 1020;
constexpr int StaticStatus = 1021;
constexpr int ButtonStop = 1022;

// Parameter page (131)
constexpr int ButtonReadStart = 1044;
constexpr int ButtonReadStop = 1045;
constexpr int ListResult = 1046;
constexpr int EditPeriod = 1047;
constexpr int EditAddress = 1048;
constexpr int EditStatistics = 1049;
constexpr int EditQuantity = 1050;

// Register write dialog (132)
constexpr int EditSetAddress = 1075;
constexpr int EditSetHex = 1076;
constexpr int EditSetDec = 1077;

// Device selection dialog (134), its radios in their index order
constexpr int RadioK60Hex = 1061;
constexpr int RadioK10 = 1062;
constexpr int RadioK60Bin = 1063;

} // namespace PageCtl
