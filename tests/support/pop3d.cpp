#include "pop3d.hpp"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "rig_util.hpp"

namespace rig::pop3d {

namespace {

std::string unhex(const std::string& text) {
  if (text.size() % 2) throw std::runtime_error("rig: odd hex text");
  std::string out;
  for (size_t i = 0; i < text.size(); i += 2) out += char(std::stoi(text.substr(i, 2), nullptr, 16));
  return out;
}

std::string path(const Box& box, const std::string& ext) {
  return util::env("pop3d_root") + "/" + util::hex(box.user) + ext;
}

nlohmann::json load(const Box& box) { return nlohmann::json::parse(util::read_file(path(box, ".json"))); }

void save(const Box& box, const nlohmann::json& j) { util::replace_file(path(box, ".json"), j.dump()); }

nlohmann::json encode(const std::vector<Message>& messages) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& m : messages) out.push_back({{"id", util::hex(m.id)}, {"data", util::hex(m.bytes)}});
  return out;
}

}  // namespace

uint16_t port() { return uint16_t(std::stoul(util::env("pop3d_port"))); }

Box create(const std::vector<Message>& messages, Ids ids) {
  static std::atomic<unsigned> counter{0};
  static const unsigned salt = std::random_device{}() & 0xffff;
  Box box{"p" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(salt),
          "pop-secret"};
  save(box, {{"password", box.password},
             {"ids", ids == Ids::number ? "number" : "given"},
             {"refuse", ""},
             {"messages", encode(messages)}});
  return box;
}

void replace(const Box& box, const std::vector<Message>& messages) {
  nlohmann::json j = load(box);
  j["messages"] = encode(messages);
  save(box, j);
}

void refuse(const Box& box, const std::string& reply) {
  nlohmann::json j = load(box);
  j["refuse"] = reply;
  save(box, j);
}

std::vector<Message> messages(const Box& box) {
  std::vector<Message> out;
  const nlohmann::json j = load(box);
  for (const auto& m : j.at("messages"))
    out.push_back({unhex(m.at("id").get<std::string>()), unhex(m.at("data").get<std::string>())});
  return out;
}

std::vector<std::string> commands(const Box& box) {
  std::ifstream in(path(box, ".log"));
  std::vector<std::string> out;
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

}  // namespace rig::pop3d
