mizar_bench(startup mizar_app)
