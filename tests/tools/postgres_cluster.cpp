// Starts or stops the throwaway PostgreSQL cluster of a test run: the set-up and clean-up of the CTest
// fixture `postgres_cluster`.
//
//   tarvel_postgres_cluster start|stop STATE_FOLDER
#include <iostream>
#include <string_view>

#include "support/postgres_cluster.hpp"

int main(int argc, char** argv) {
    if (argc != 3 || (std::string_view(argv[1]) != "start" && std::string_view(argv[1]) != "stop")) {
        std::cerr << "usage: tarvel_postgres_cluster start|stop STATE_FOLDER\n";
        return 2;
    }
    try {
        if (std::string_view(argv[1]) == "start") {
            tarvel::testing::PostgresCluster::stop(argv[2]);  // a cluster left over by an interrupted run
            const auto cluster = tarvel::testing::PostgresCluster::start(argv[2]);
            std::cout << "postgres listening on 127.0.0.1:" << cluster.port << "\n";
        } else {
            tarvel::testing::PostgresCluster::stop(argv[2]);
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    return 0;
}
