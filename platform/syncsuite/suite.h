// The Sync Suite: the desktop's objects for reaching the handheld during a
// HotSync (database query, database information, record and resource
// adapters, system), over the simulated handheld. The Suite's objects that
// need no handheld (user, install, utility: user_object.h,
// install_object.h, utility.h) live in the library without the simulator;
// this header includes them and the Suite's own headers (session.h,
// database_information.h, record_adapter.h, resource_adapter.h, query.h,
// system.h), so one include gives the whole Suite; a file that uses one
// object includes that object's header.
//
// Every operation either succeeds or raises SuiteError (number never 0,
// description never empty); each first asks the process's FaultPlan
// (suite_error.h), so a test can make any chosen call fail.
//
// The objects that reach the handheld work on a Session: the open device
// and the sync information of the running HotSync. HotSync Manager (or the
// conduit program it started) sets the process's current session; objects
// made with their default constructor use it, like objects created by a
// call site. Without a session those objects raise kErrNotConnected.
//
// Names and texts are UTF-8; on the handheld they are code-page bytes. A
// database name must be 1 to 31 code-page characters, hold no NUL and only
// characters of the code page (else kErrInvalidName; names are never cut).
//
// Write-back: creating and deleting a database, and calling an
// application, write the device folder back before they return; what an
// adapter writes is written back when the adapter closes (its closing call,
// or its release), so a database written record by record is written once.
// A process that dies loses at most the adapter's writes in progress; every
// database file stays whole.
//
// Values whose meaning is the Suite's own:
//   - open modes: 0x80 read, 0x40 write, 0x10 show secret records
//     (144 reads, 64 opens for deleting, 192 reads and writes);
//   - info value 1 = the modification number, info value 2 = the unique-id
//     seed of the database;
//   - the record adapter's settings (65000, 0), closing call (192) and
//     pre-delete call (0, 255), and the resource adapter's setting (192),
//     are checked (0..65535, 0..255) and recorded (Calls()); they change
//     nothing else. A record is always read whole;
//   - version pair 1 is the Suite's interface version, version pair 2 the
//     handheld's ROM version; the system value is the handheld's product id
//     and the system text its serial number; card values as
//     handheld::CardInfo describes them (device settings).
#pragma once

#include "platform/syncsuite/database_information.h"
#include "platform/syncsuite/query.h"
#include "platform/syncsuite/record_adapter.h"
#include "platform/syncsuite/resource_adapter.h"
#include "platform/syncsuite/session.h"
#include "platform/syncsuite/system.h"
#include "platform/hotsync_admin/install_object.h"
#include "platform/hotsync_admin/suite_error.h"
#include "platform/hotsync_admin/user_object.h"
#include "platform/hotsync_admin/suite_user_directory.h"
#include "platform/hotsync_admin/utility.h"
