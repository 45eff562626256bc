"""The Dask recipe: many point sets fitted by a cluster of worker processes
started here and shut down afterwards."""
import logging
import os
import sys

import numpy as np
import pytest

import cfit
from conftest import SOURCE_DIR, without_seconds

sys.path.insert(0, str(SOURCE_DIR / "python" / "examples"))
import dask_batch  # noqa: E402

distributed = pytest.importorskip("distributed")


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  silence_logs=logging.ERROR) as cluster, distributed.Client(cluster) as client:
        yield client


def test_tens_of_thousands_of_sets_on_worker_processes(client):
    inputs = dask_batch.make_point_sets(20_000, 16, seed=3)
    results = dask_batch.fit_on_cluster(client, "line", inputs, chunk_size=2000, ignore=1)
    assert [without_seconds(r) for r in results] == [without_seconds(r) for r in
                                                    cfit.fit_many("line", inputs, ignore=1)]
    assert all(fit.ignored.tolist() == [0] for fit in results)  # the outlier of each set
    workers = client.run(os.getpid)
    assert len(workers) == 2 and os.getpid() not in workers.values()


def test_failures_come_back_in_place(client):
    inputs = dask_batch.make_point_sets(5, 8, seed=4)
    inputs[2] = np.ones((4, 2))
    results = dask_batch.fit_on_cluster(client, "line", inputs, chunk_size=2, min_zone=True)
    assert [type(r) for r in results] == [cfit.LineFit] * 2 + [cfit.FitError] + [cfit.LineFit] * 2
    assert results[2].name == "cmath_err_degenerate"
    with pytest.raises(cfit.FitError, match="cmath_err_degenerate"):
        dask_batch.fit_on_cluster(client, "line", inputs, chunk_size=2, raise_on_error=True)
