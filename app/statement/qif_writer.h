#pragma once
// The QIF targets the writer half of TQIFParser knows, and the position of each in the list.
#include <cstdint>
#include <string>
#include <vector>

#include "app/statement/qif_reader.h"

// Each target's position in the target list; 255 until AddQIFTargets has run (it runs at start-up).
extern std::uint8_t qtQuicken2018PC;
extern std::uint8_t qtQuicken2017PC;
extern std::uint8_t qtQuicken2015PC;
extern std::uint8_t qtQuicken2014;
extern std::uint8_t qtMSMoney;
extern std::uint8_t qtNetSuite;
extern std::uint8_t qtMYOB;
extern std::uint8_t qtReckon;
extern std::uint8_t qtYNAB;
extern std::uint8_t qtQuickenMac2007;
extern std::uint8_t qtAccountEdge;
extern std::uint8_t qtOldMSMoneyNonUS;
extern std::uint8_t qtQuickenFrench2015;
extern std::uint8_t qtQuickenFrenchBefore2015;

// Builds the process-wide target list once; with a list, also appends the target names to it.
void AddQIFTargets(std::vector<std::u16string>* list = nullptr);
// The process-wide target list, in target order.
const std::vector<std::u16string>& QIFTargets();
