#pragma once
// The maker's values for error reports and usage reports, read from the maker's registry key. Every value is
// empty on a fresh install, and an empty value keeps its feature off, so nothing is sent anywhere by default.
#include <windows.h>

#include <cstdint>
#include <string>

struct ReportSettings
{
    // Where the maker's values live (HKEY_LOCAL_MACHINE "Software\Quorvane") and the standard ports; tests point
    // them at a key and servers of their own.
    struct Location
    {
        HKEY root = HKEY_LOCAL_MACHINE;
        std::string key = "Software\\Quorvane";
        uint16_t mailPort = 25;
        uint16_t collectionPort = 0; // 0: the HTTPS port
        // A file of trusted roots for the mail server instead of the system's (tests with their own server).
        std::string mailRootsFile;
    };

    std::string supportMailAddress; // "SupportMailAddress"
    std::string mailDomain;         // "SupportMailDomain"
    std::string mailExchanger;      // "SupportMailExchanger"
    std::string senderName;         // "SupportMailSenderName"
    std::string supportWebPage;     // "SupportWebPage"
    std::string measurementId;      // "UsageReportMeasurementId"
    std::string collectionHost;     // "UsageReportCollectionHost"
    std::string origin;             // "UsageReportOrigin"
    // Not registry values: the location's ports.
    uint16_t mailPort = 25;
    uint16_t collectionPort = 0;
    std::string mailRootsFile;

    static ReportSettings Read();
    static Location& GetLocation();

    // Whether each feature has what it needs; the first "no" of each is logged once per process.
    bool UsageReportsConfigured() const;
    bool ErrorMailConfigured() const;
};
