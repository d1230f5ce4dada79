/*
 * Turns a four-character code into text, builds unique names from the process's globally unique
 * string, and holds a fixed list of capital cities. Each function stands alone; capitals hands
 * every caller the same list.
 */
#include "Common/TextHelpers.h"

#include <array>

#include "Foundation/MacRoman.h"
#include "Foundation/ProcessInfo.h"

// Reads the code's four bytes most significant first, whatever the host's byte order, and decodes
// them as one text.
std::string stringValue(std::uint32_t code) {
    // Big-endian to host order, then the low byte first: the most significant byte leads.
    const std::uint32_t host = __builtin_bswap32(code);
    // Example: code 0x61756D66 swaps to 0x666D7561, whose low byte 0x61 is the code's top byte, so
    // the bytes come out as 0x61, 0x75, 0x6D, 0x66 on any host.
    const std::array<std::uint8_t, 4> bytes{static_cast<std::uint8_t>(host & 0xFF),
                                            static_cast<std::uint8_t>((host >> 8) & 0xFF),
                                            static_cast<std::uint8_t>((host >> 16) & 0xFF),
                                            static_cast<std::uint8_t>((host >> 24) & 0xFF)};
    // When decoding gives nothing, the result is the fixed text FAIL instead of an empty or
    // partial string.
    if (auto text = kivo::decodeMacRoman(bytes)) return *text;
    return "FAIL";
}

// An unset prefix returns the unique string alone, without a hyphen.
std::string uniqueName(const std::optional<std::string>& withPrefix) {
    // Fetched afresh on each call, so two calls give different names.
    const std::string unique = ProcessInfo::processInfo().globallyUniqueString();
    // Example: prefix "take" gives "take-" followed by the unique string.
    return withPrefix ? *withPrefix + "-" + unique : unique;
}

std::vector<std::string>& capitals() {
    // Built once on first call and handed out by non-const reference, so a change made by one
    // caller is seen by every later one.
    static std::vector<std::string> list{
        "Kabul", "Tirana", "Algiers", "Andorra la Vella", "Luanda", "St. John's", "Buenos Aires", "Yerevan",
        "Canberra", "Vienna", "Baku", "Nassau", "Manama", "Dhaka", "Bridgetown", "Minsk", "Brussels", "Belmopan",
        "Porto Novo", "Thimphu", "Sucre", "Sarajevo", "Gaborone", "Brasilia", "Bandar Seri Begawan", "Sofia",
        "Ouagadougou", "Bujumbura", "Phnom Penh", "Yaoundé", "Ottawa", "Praia", "Bangui", "N'Djamena", "Santiago",
        "Beijing", "Bogota", "Moroni", "San José", "Zagreb", "Havana", "Nicosia", "Prague", "Kinshasa", "Copenagen",
        "Djibouti", "Roseau", "Santo Domingo", "Dili", "Quito", "Cairo", "San Salvador", "Malabo", "Asmara",
        "Tallinn", "Mbabane", "Addis Ababa", "Suva", "Helsinki", "Paris", "Libreville", "Banjul", "Tbilisi",
        "Berlin", "Accra", "Athens", "St. George's", "Guatemala City", "Conakry", "Bissau", "Georgetown",
        "Port-au-Prince", "Tegucigalpa", "Budapest", "Reykjavík", "New Delhi", "Jakarta", "Tehran", "Baghdad",
        "Dublin", "Jerusalem", "Rome", "Yamoussoukro", "Kingston", "Tokyo", "Amman", "Astana", "Nairobi", "Tarawa",
        "Pyongyang", "Seoul", "Pristina", "Kuwait City", "Bishkek", "Vientiane", "Riga", "Beirut", "Maseru",
        "Monrovia", "Tripoli", "Vaduz", "Vilnius", "Luxembourg", "Antananarivo", "Lilongwe", "Kuala Lumpur", "Malé",
        "Bamako", "Valletta", "Majuro", "Nouakchott", "Port Louis", "Mexico City", "Palikir", "Chisinau", "Monaco",
        "Ulaanbaatar", "Podgorica", "Rabat", "Maputo", "Naypyidaw", "Windhoek", "Yaren", "Kathmandu", "Amsterdam",
        "Wellington", "Managua", "Niamey", "Abuja", "Skopje", "Oslo", "Muscat", "Islamabad", "Melekeok",
        "East Jerusalem", "Panama City", "Port Moresby", "Asunción", "Lima", "Manila", "Warsaw", "Lisbon", "Doha",
        "Brazzaville", "Bucharest", "Moscow", "Kigali", "Basseterre", "Castries", "Kingstown", "Apia", "San Marino",
        "São Tomé", "Riyadh", "Dakar", "Belgrade", "Victoria", "Freetown", "Singapore", "Bratislava", "Ljubljana",
        "Honiara", "Mogadishu", "Pretoria", "Juba", "Madrid", "Sri Jayawardenapura Kotte", "Khartoum", "Paramaribo",
        "Stockholm", "Bern", "Damascus", "Taipei", "Dushanbe", "Dodoma", "Bangkok", "Lomé", "Nukualofa",
        "Port of Spain", "Tunis", "Ankara", "Ashgabat", "Funafuti", "Kampala", "Kiev", "Abu Dhabi", "London",
        "Washington D.C.", "Montevideo", "Tashkent", "Port Vila", "Vatican City", "Caracas", "Hanoi", "Sana'a",
        "Lusaka", "Harare"};
    return list;
}
