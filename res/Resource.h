#pragma once
// Resource and control ids. The pages and their tests name controls by these
// numbers, so they never change.
#include "monitor/ParameterPageServices.h"

// Dialog templates
#define IDD_ABOUTBOX 100
#define IDD_QUILLMARK_DIALOG 102
#define IDD_FIRMWARE 129
#define IDD_PARAMETER 131
#define IDD_SETPARA 132
#define IDD_SELECT 134

// Icon
#define IDR_MAINFRAME 128

// String table
#define IDS_ABOUTBOX 101
#define IDP_SOCKETS_INIT_FAILED 102

// Controls without an id of their own (labels, group boxes)
#define IDC_STATIC (-1)
#define IDOK 1
#define IDCANCEL 2

// Main window (102)
#define IDC_RADIO_SERIAL 1000
#define IDC_RADIO_LAN 1001
#define IDC_COMBO_PORT 1002
#define IDC_IPADDRESS 1003
#define IDC_BUTTON_COMFIND 1004
#define IDC_TAB 1008

// Firmware page (129)
#define IDC_PROGRESS 1011
#define IDC_BUTTON_BROWSE 1014
#define IDC_BUTTON_RELOAD 1015
#define IDC_BUTTON_START 1016
#define IDC_RADIO_BOOTLOADER 1017
#define IDC_RADIO_APPLICATION 1018
#define IDC_EDIT_PATH 1019
#define IDC_STATIC_LOADMSG 1020
#define IDC_STATIC_STATUS 1021
#define IDC_BUTTON_STOP 1022

// Parameter page (131); the exchange's page services name the same ids.
#define IDC_BUTTON_READSTART IDC_READ_START
#define IDC_BUTTON_READSTOP IDC_READ_STOP
#define IDC_LIST_RESULT 1046
#define IDC_EDIT_PERIOD IDC_PERIOD
#define IDC_EDIT_ADDRESS IDC_READ_ADDRESS
#define IDC_EDIT_STATISTICS IDC_STATISTICS
#define IDC_EDIT_QUANTITY IDC_READ_QUANTITY

// Device selection (134)
#define IDC_BUTTON_SELECT_OK 1059
#define IDC_RADIO_K60HEX 1061
#define IDC_RADIO_K10 1062
#define IDC_RADIO_K60BIN 1063

// Register write dialog (132)
#define IDC_STATIC_ADDRESS 1070
#define IDC_STATIC_HEX 1071
#define IDC_STATIC_DEC 1072
#define IDC_EDIT_SETADDRESS 1075
#define IDC_EDIT_SETHEX 1076
#define IDC_EDIT_SETDEC 1077
#define IDC_BUTTON_HEXOK 1078
#define IDC_BUTTON_DECOK 1079
#define IDC_BUTTON_CANCEL 1080
